// Parser instances: jsx.
#include "js_parser/instances.h"
#include "js_parser/parser_impl.h"

namespace qir::js_parser {
template class FeatureParser<kJsxRefresh>;
template class FeatureParser<kJsx>;
template class FeatureParser<kScanJsx>;
}  // namespace qir::js_parser
