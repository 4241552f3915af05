// Visit instance: ts + refresh.
#include "js_parser/visitor_impl.h"

namespace qir::js_parser {
template class Visitor<kTsRefresh>;
}  // namespace qir::js_parser
