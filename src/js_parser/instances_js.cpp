// Parser instances: js.
#include "js_parser/instances.h"
#include "js_parser/parser_impl.h"

namespace qir::js_parser {
template class FeatureParser<kJsRefresh>;
template class FeatureParser<kJs>;
template class FeatureParser<kScanJs>;
}  // namespace qir::js_parser
