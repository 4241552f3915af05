/*
 * Maps a printed offset back to the source by taking the nearest earlier mark and counting the
 * same distance on from it.
 */
#include "js_printer/source_marks.h"

#include <algorithm>

namespace qir::js_printer {
namespace {

bool layout(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '('; }

size_t pastLayout(std::string_view text, size_t at, size_t limit) {
  while (at < limit && layout(text[at])) ++at;
  return at;
}

}  // namespace

std::optional<size_t> sourceOffsetOf(std::span<const SourceMark> marks, std::string_view printed,
                                      std::string_view source, size_t printed_offset) {
  // Needs marks sorted by printed offset: with marks at 0, 10 and 20, offset 14 finds 20, and the
  // one before it, 10, applies.
  auto after = std::upper_bound(marks.begin(), marks.end(), printed_offset,
                                [](size_t offset, const SourceMark& m) { return offset < m.printed; });
  if (after == marks.begin()) return std::nullopt;
  const SourceMark& mark = *(after - 1);
  if (mark.source > source.size()) return std::nullopt;
  const size_t printed_start = pastLayout(printed, mark.printed, std::min(printed_offset, printed.size()));
  const size_t source_line_end = std::min(source.find('\n', mark.source), source.size());
  const size_t source_start = pastLayout(source, mark.source, source_line_end);
  const size_t delta = printed_offset > printed_start ? printed_offset - printed_start : 0;
  // With text starting at 10 in the print and 30 in the source, offset 14 gives 34, cut to the
  // line's end.
  return std::min(source_start + delta, source_line_end);
}

}  // namespace qir::js_printer
