#include "string_mutable/mutable_string.h"

#include <cstdlib>
#include <cstdint>
#include <cstring>

namespace qir {

MutableString& MutableString::operator=(MutableString&& o) noexcept {
  if (this != &o) {
    std::free(ptr_);
    ptr_ = o.ptr_;
    len_ = o.len_;
    cap_ = o.cap_;
    o.ptr_ = nullptr;
    o.len_ = o.cap_ = 0;
  }
  return *this;
}

MutableString::~MutableString() { std::free(ptr_); }

void MutableString::deinit() {
  std::free(ptr_);
  ptr_ = nullptr;
  len_ = cap_ = 0;
}

Result<MutableString> MutableString::init(size_t capacity) {
  MutableString s;
  if (capacity > 0) QIR_TRY_VOID(s.resizeStorage(capacity));
  return s;
}

Result<MutableString> MutableString::initCopy(std::string_view text) {
  MutableString s = QIR_TRY(init(text.size()));
  s.appendAssumeCapacity(text);
  return s;
}

size_t MutableString::grownCapacity(size_t capacity, size_t needed) {
  size_t c = capacity;
  while (c < needed) {
    size_t next = c + c / 2 + 8;
    if (next < c) return SIZE_MAX;  // wrapped: ask for everything, which fails
    c = next;
  }
  return c;
}

Result<void> MutableString::resizeStorage(size_t capacity) {
  // No object may be larger than PTRDIFF_MAX; refuse before asking.
  if (capacity > static_cast<size_t>(PTRDIFF_MAX)) return Error::OutOfMemory;
  void* p = std::realloc(ptr_, capacity == 0 ? 1 : capacity);
  if (!p) return Error::OutOfMemory;
  ptr_ = static_cast<char*>(p);
  cap_ = capacity;
  return success();
}

Result<void> MutableString::growIfNeeded(size_t extra) {
  if (extra > SIZE_MAX - len_) return Error::OutOfMemory;
  size_t needed = len_ + extra;
  if (needed <= cap_) return success();
  return resizeStorage(grownCapacity(cap_, needed));
}

Result<void> MutableString::reserve(size_t capacity) {
  if (capacity <= cap_) return success();
  // Nothing held: a fresh block, not a copy of the old one's bytes.
  if (len_ == 0) deinit();
  return resizeStorage(capacity);
}

Result<void> MutableString::append(std::string_view text) {
  QIR_TRY_VOID(growIfNeeded(text.size()));
  appendAssumeCapacity(text);
  return success();
}

Result<void> MutableString::appendChar(char c) {
  QIR_TRY_VOID(growIfNeeded(1));
  ptr_[len_++] = c;
  return success();
}

Result<void> MutableString::appendRepeated(char c, size_t count) {
  QIR_TRY_VOID(growIfNeeded(count));
  if (count > 0) std::memset(ptr_ + len_, c, count);
  len_ += count;
  return success();
}

Result<void> MutableString::appendInt(int64_t value) {
  char digits[24];
  size_t n = 0;
  // Work in unsigned so the most negative value has a magnitude.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  QIR_TRY_VOID(growIfNeeded(n));
  while (n > 0) ptr_[len_++] = digits[--n];
  return success();
}

void MutableString::shrinkToFit() {
  if (len_ == cap_ || ptr_ == nullptr) return;
  if (len_ == 0) {
    deinit();
    return;
  }
  // Shrinking never needs more memory; a refusal just keeps the old block.
  (void)resizeStorage(len_);
}

static bool isIdentifierStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
static bool isIdentifierPart(unsigned char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

Result<std::string> MutableString::ensureValidIdentifier(std::string_view text) {
  if (text.empty()) return std::string("_");
  bool valid = isIdentifierStart(static_cast<unsigned char>(text[0]));
  for (size_t i = 1; valid && i < text.size(); i++) valid = isIdentifierPart(static_cast<unsigned char>(text[i]));
  if (valid) return std::string(text);

  MutableString out;
  // A stem such as "1" from "1.js" must still name a variable.
  if (text[0] >= '0' && text[0] <= '9') QIR_TRY_VOID(out.appendChar('_'));
  bool inRun = false;
  for (unsigned char c : text) {
    if (isIdentifierPart(c)) {
      QIR_TRY_VOID(out.appendChar(static_cast<char>(c)));
      inRun = false;
    } else if (!inRun) {
      // UTF-8 continuation bytes are never identifier bytes, so a whole
      // multi-byte sequence falls into the same run.
      QIR_TRY_VOID(out.appendChar('_'));
      inRun = true;
    }
  }
  return out.toString();
}

}  // namespace qir
