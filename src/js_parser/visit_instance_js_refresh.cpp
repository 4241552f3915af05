// Visit instance: js + refresh.
#include "js_parser/visitor_impl.h"

namespace qir::js_parser {
template class Visitor<kJsRefresh>;
}  // namespace qir::js_parser
