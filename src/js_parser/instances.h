#pragma once
// The twelve parser instances: eight with a visit pass, chosen by
// Parser::parse, and four scan-only ones for the node_modules bundle
// generator. Each is explicitly instantiated once (instances_*.cpp).

#include "js_parser/new_parser.h"

namespace qir::js_parser {

inline constexpr ParserFeatures kTsJsxRefresh{true, true, true, false};
inline constexpr ParserFeatures kTsJsx{true, true, false, false};
inline constexpr ParserFeatures kTsRefresh{true, false, true, false};
inline constexpr ParserFeatures kTs{true, false, false, false};
inline constexpr ParserFeatures kJsxRefresh{false, true, true, false};
inline constexpr ParserFeatures kJsx{false, true, false, false};
inline constexpr ParserFeatures kJsRefresh{false, false, true, false};
inline constexpr ParserFeatures kJs{false, false, false, false};
inline constexpr ParserFeatures kScanTsJsx{true, true, false, true};
inline constexpr ParserFeatures kScanTs{true, false, false, true};
inline constexpr ParserFeatures kScanJsx{false, true, false, true};
inline constexpr ParserFeatures kScanJs{false, false, false, true};

extern template class NewParser<kTsJsxRefresh>;
extern template class NewParser<kTsJsx>;
extern template class NewParser<kTsRefresh>;
extern template class NewParser<kTs>;
extern template class NewParser<kJsxRefresh>;
extern template class NewParser<kJsx>;
extern template class NewParser<kJsRefresh>;
extern template class NewParser<kJs>;
extern template class NewParser<kScanTsJsx>;
extern template class NewParser<kScanTs>;
extern template class NewParser<kScanJsx>;
extern template class NewParser<kScanJs>;

}  // namespace qir::js_parser
