// Visit instance: ts.
#include "js_parser/visitor_impl.h"

namespace qir::js_parser {
template class Visitor<kTs>;
}  // namespace qir::js_parser
