// Visit instance: ts + jsx + refresh.
#include "js_parser/visitor_impl.h"

namespace qir::js_parser {
template class Visitor<kTsJsxRefresh>;
}  // namespace qir::js_parser
