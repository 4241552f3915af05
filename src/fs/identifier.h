#pragma once
// STOP-GAP until MutableString::ensureValidIdentifier lands in
// src/string_mutable/: the identifier conversion used by
// PathName::nonUniqueNameString. Replace the call with the shared one then.

#include <string>
#include <string_view>

namespace qir::fs {

/// `text` when it is an identifier; otherwise every run of other bytes
/// becomes one '_'; "_" for the empty text.
std::string ensureValidIdentifier(std::string_view text);

}  // namespace qir::fs
