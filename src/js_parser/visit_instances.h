#pragma once
// The eight visit instances (the scan-only parsers have none). Each is
// explicitly instantiated once, in a file of its own (visit_instance_*.cpp),
// which alone includes the visitor's bodies.

#include "js_parser/instances.h"
#include "js_parser/visitor.h"

namespace qir::js_parser {

extern template class Visitor<kTsJsxRefresh>;
extern template class Visitor<kTsJsx>;
extern template class Visitor<kTsRefresh>;
extern template class Visitor<kTs>;
extern template class Visitor<kJsxRefresh>;
extern template class Visitor<kJsx>;
extern template class Visitor<kJsRefresh>;
extern template class Visitor<kJs>;

}  // namespace qir::js_parser
