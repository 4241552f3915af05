// Parser instances: ts.
#include "js_parser/instances.h"
#include "js_parser/parser_impl.h"

namespace qir::js_parser {
template class NewParser<kTsRefresh>;
template class NewParser<kTs>;
template class NewParser<kScanTs>;
}  // namespace qir::js_parser
