// Visit instance: js.
#include "js_parser/visitor_impl.h"

namespace qir::js_parser {
template class Visitor<kJs>;
}  // namespace qir::js_parser
