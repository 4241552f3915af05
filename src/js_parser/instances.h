/*
 * Names the feature sets that serve as FeatureParser's template arguments and declares the class
 * for each one as instantiated elsewhere. Files that include this header can use those parsers
 * without generating their member code again.
 */
#pragma once
// The twelve parser instances: eight with a visit pass, chosen by
// Parser::parse, and four scan-only ones for the node_modules bundle
// generator. Each is explicitly instantiated once (instances_*.cpp).

#include "js_parser/feature_parser.h"

namespace qir::js_parser {

// The initialisers are positional and all boolean, so reordering the fields of ParserFeatures
// would change these sets without a compile error.
inline constexpr ParserFeatures kTsJsxRefresh{true, true, true, false};
inline constexpr ParserFeatures kTsJsx{true, true, false, false};
inline constexpr ParserFeatures kTsRefresh{true, false, true, false};
inline constexpr ParserFeatures kTs{true, false, false, false};
inline constexpr ParserFeatures kJsxRefresh{false, true, true, false};
inline constexpr ParserFeatures kJsx{false, true, false, false};
inline constexpr ParserFeatures kJsRefresh{false, false, true, false};
inline constexpr ParserFeatures kJs{false, false, false, false};
// The scan-only sets turn on the last flag and leave the third, used by the refresh variants, off.
inline constexpr ParserFeatures kScanTsJsx{true, true, false, true};
inline constexpr ParserFeatures kScanTs{true, false, false, true};
inline constexpr ParserFeatures kScanJsx{false, true, false, true};
inline constexpr ParserFeatures kScanJs{false, false, false, true};

// A new set needs a line here and a matching explicit instantiation, or linking can fail.
extern template class FeatureParser<kTsJsxRefresh>;
extern template class FeatureParser<kTsJsx>;
extern template class FeatureParser<kTsRefresh>;
extern template class FeatureParser<kTs>;
extern template class FeatureParser<kJsxRefresh>;
extern template class FeatureParser<kJsx>;
extern template class FeatureParser<kJsRefresh>;
extern template class FeatureParser<kJs>;
extern template class FeatureParser<kScanTsJsx>;
extern template class FeatureParser<kScanTs>;
extern template class FeatureParser<kScanJsx>;
extern template class FeatureParser<kScanJs>;

}  // namespace qir::js_parser
