// Visit instance: jsx + refresh.
#include "js_parser/visitor_impl.h"

namespace qir::js_parser {
template class Visitor<kJsxRefresh>;
}  // namespace qir::js_parser
