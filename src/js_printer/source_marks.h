#pragma once
// Where the text of a printed module came from: the printer's marks (see
// PrinterOptions::source_marks) read back, so that an error of the running
// code is shown where its author wrote it.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "js_printer/options.h"

namespace qir::js_printer {

/// The byte of `source` that byte `printed_offset` of `printed` was printed
/// from, by the nearest mark at or before it; none before the first mark
/// (code the printer wrote of its own, such as a module's head). Spaces and
/// opening parentheses the printer laid out otherwise than the source are
/// stepped over on both sides, and the place stays on its mark's source
/// line.
std::optional<size_t> sourceOffsetOf(std::span<const SourceMark> marks, std::string_view printed,
                                      std::string_view source, size_t printed_offset);

}  // namespace qir::js_printer
