// Parser instances: ts.
#include "js_parser/instances.h"
#include "js_parser/parser_impl.h"

namespace qir::js_parser {
template class FeatureParser<kTsRefresh>;
template class FeatureParser<kTs>;
template class FeatureParser<kScanTs>;
}  // namespace qir::js_parser
