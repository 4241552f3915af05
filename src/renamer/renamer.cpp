/*
 * Maps a Ref to the text to print, along one of two paths. A source slice carries its start and
 * length in the two index fields and is cut from the source contents; any other Ref is looked up
 * in the symbol lists, and a failed lookup ends in a panic.
 */
#include "renamer/renamer.h"

#include <string>

#include "global/panic.h"

namespace qir::renamer {

using js_ast::Ref;

const js_ast::Symbol* Renamer::symbol(Ref ref) const {
  if (ref.isSourceContentsSlice() || ref.sourceIndex() == Ref::kMaxIndex) return nullptr;
  // With a single list, the Ref's source index is ignored and that list serves every source.
  size_t outer = symbol_map_.size() == 1 ? 0 : ref.sourceIndex();
  if (outer >= symbol_map_.size()) return nullptr;
  std::span<const js_ast::Symbol> list = symbol_map_[outer];
  if (ref.innerIndex() >= list.size()) return nullptr;
  return &list[ref.innerIndex()];
}

std::string_view Renamer::nameForSymbol(Ref ref) const {
  if (ref.isSourceContentsSlice()) {
    std::string_view contents = source_->contents;
    size_t start = ref.sourceIndex();
    size_t len = ref.innerIndex();
    // substr throws when the start is past the end, whereas a length that runs over is merely
    // clamped.
    if (start > contents.size()) return {};
    return contents.substr(start, len);
  }
  if (ref.sourceIndex() == Ref::kMaxIndex) invalidSymbol(ref);
  const js_ast::Symbol* s = symbol(ref);
  // A Ref past its list is as broken as the invalid one.
  if (!s) invalidSymbol(ref);
  return s->original_name;
}

void invalidSymbol(Ref ref) {
  std::string dump = "Ref { .source_index = " + std::to_string(ref.sourceIndex()) +
                     ", .inner_index = " + std::to_string(ref.innerIndex()) +
                     ", .is_source_contents_slice = " + (ref.isSourceContentsSlice() ? "true" : "false") + " }";
  Global::panic<"Invalid symbol {s}\n">(dump);
}

}  // namespace qir::renamer
