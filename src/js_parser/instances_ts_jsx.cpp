// Parser instances: ts_jsx.
#include "js_parser/instances.h"
#include "js_parser/parser_impl.h"

namespace qir::js_parser {
template class FeatureParser<kTsJsxRefresh>;
template class FeatureParser<kTsJsx>;
template class FeatureParser<kScanTsJsx>;
}  // namespace qir::js_parser
