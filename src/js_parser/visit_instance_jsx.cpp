// Visit instance: jsx.
#include "js_parser/visitor_impl.h"

namespace qir::js_parser {
template class Visitor<kJsx>;
}  // namespace qir::js_parser
