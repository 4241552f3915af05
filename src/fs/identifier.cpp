// STOP-GAP: see identifier.h.

#include "fs/identifier.h"

namespace qir::fs {

// Turns text into a name: one pass checks whether it can be returned unchanged, and only a failed
// check leads to the second pass, which rebuilds it byte by byte.
static bool isIdentStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
static bool isIdentPart(unsigned char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

std::string ensureValidIdentifier(std::string_view text) {
  if (text.empty()) return "_";
  bool valid = isIdentStart(static_cast<unsigned char>(text[0]));
  for (size_t i = 1; valid && i < text.size(); i++) valid = isIdentPart(static_cast<unsigned char>(text[i]));
  if (valid) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // Multi-byte UTF-8 characters join their neighbours' run: "my-é.ts" gives "my_ts".
  bool inRun = false;
  for (unsigned char c : text) {
    if (isIdentPart(c)) {
      out.push_back(static_cast<char>(c));
      inRun = false;
    } else if (!inRun) {
      out.push_back('_');
      inRun = true;
    }
  }
  return out;
}

}  // namespace qir::fs
