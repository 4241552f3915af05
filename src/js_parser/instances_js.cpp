// Parser instances: js.
#include "js_parser/instances.h"
#include "js_parser/parser_impl.h"

namespace qir::js_parser {
template class NewParser<kJsRefresh>;
template class NewParser<kJs>;
template class NewParser<kScanJs>;
}  // namespace qir::js_parser
