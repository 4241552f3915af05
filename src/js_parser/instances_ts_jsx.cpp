// Parser instances: ts_jsx.
#include "js_parser/instances.h"
#include "js_parser/parser_impl.h"

namespace qir::js_parser {
template class NewParser<kTsJsxRefresh>;
template class NewParser<kTsJsx>;
template class NewParser<kScanTsJsx>;
}  // namespace qir::js_parser
