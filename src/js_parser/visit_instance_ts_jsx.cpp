// Visit instance: ts + jsx.
#include "js_parser/visitor_impl.h"

namespace qir::js_parser {
template class Visitor<kTsJsx>;
}  // namespace qir::js_parser
