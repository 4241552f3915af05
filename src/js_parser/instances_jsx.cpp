// Parser instances: jsx.
#include "js_parser/instances.h"
#include "js_parser/parser_impl.h"

namespace qir::js_parser {
template class NewParser<kJsxRefresh>;
template class NewParser<kJsx>;
template class NewParser<kScanJsx>;
}  // namespace qir::js_parser
