// Word tables: each is grouped by length at compile time, and a lookup loads
// the word into two 64-bit integers and compares only against entries of the
// same length, so no string is hashed or copied.

#include "js_lexer/tables.h"

#include <array>
#include <cstring>

namespace qir::js_lexer {

namespace {

// tokenText indexes this array with the numeric value of a token, so the punctuation list followed
// by the reserved words must keep the order of T. Reserved words are stored with quotes around
// them.
constexpr std::string_view kTokenTexts[] = {
#define QIR_X(name, text) text,
    QIR_JS_TOKENS(QIR_X)
#undef QIR_X
#define QIR_X(word) "\"" #word "\"",
    QIR_RESERVED_WORDS(QIR_X)
#undef QIR_X
};
// Catches a missing or extra entry, but not two entries in the wrong order.
static_assert(sizeof(kTokenTexts) / sizeof(kTokenTexts[0]) == kTokenCount);


/// A word of at most 16 bytes as two little-endian integers.
struct Packed {
  // Bytes beyond the end of a word stay zero. Both packing functions rely on this, since the
  // comparison covers all 16 bytes.
  uint64_t lo = 0, hi = 0;
};

// Builds the integers by shifting because memcpy cannot run at compile time. "br" becomes 0x7262,
// the first letter in the lowest byte.
constexpr Packed packConst(std::string_view w) {
  Packed p;
  for (size_t i = 0; i < w.size(); i++) {
    uint64_t b = static_cast<unsigned char>(w[i]);
    if (i < 8)
      p.lo |= b << (8 * i);
    else
      p.hi |= b << (8 * (i - 8));
  }
  return p;
}

// Gives the same integers as packConst on a little-endian machine. The word must not exceed 16
// bytes, or the second copy would write past `hi`; find ensures that with its length test.
inline Packed packRuntime(std::string_view w) {
  Packed p;
  size_t n = w.size();
  if (n <= 8) {
    std::memcpy(&p.lo, w.data(), n);
  } else {
    std::memcpy(&p.lo, w.data(), 8);
    std::memcpy(&p.hi, w.data() + 8, n - 8);
  }
  return p;
}

/// A fixed table from words (at most 16 bytes) to small values.
template <size_t N>
class WordTable {
 public:
  struct Entry {
    std::string_view word;
    uint8_t value;
  };

  constexpr WordTable(const std::array<Entry, N>& entries) {
    // Counting sort by length keeps the given order within a length.
    size_t counts[kMaxLen + 2] = {};
    // Counting one place higher makes the running sum below yield, for each length, the number of
    // shorter words, which is the first slot of that length. In kVoidElements lengths 2, 3 and 4
    // start at 0, 2 and 5.
    for (const auto& e : entries) counts[e.word.size() + 1]++;
    for (size_t i = 1; i < kMaxLen + 2; i++) counts[i] += counts[i - 1];
    // Slots are kept in one byte, so a table can hold at most 255 words.
    for (size_t len = 0; len <= kMaxLen; len++) first_[len] = static_cast<uint8_t>(counts[len]);
    first_[kMaxLen + 1] = static_cast<uint8_t>(N);
    size_t fill[kMaxLen + 1] = {};
    for (size_t len = 0; len <= kMaxLen; len++) fill[len] = counts[len];
    minLen_ = kMaxLen;
    maxLen_ = 0;
    for (const auto& e : entries) {
      size_t len = e.word.size();
      size_t at = fill[len]++;
      packed_[at] = packConst(e.word);
      values_[at] = e.value;
      if (len < minLen_) minLen_ = len;
      if (len > maxLen_) maxLen_ = len;
    }
  }

  /// The value of `word`, or -1.
  int find(std::string_view word) const {
    size_t len = word.size();
    // Turns away words of impossible length before they are packed.
    if (len < minLen_ || len > maxLen_) return -1;
    Packed p = packRuntime(word);
    // The slots of one length end where the next length begins, so a length without words gives an
    // empty range.
    for (size_t i = first_[len], e = first_[len + 1]; i < e; i++) {
      if (packed_[i].lo == p.lo && packed_[i].hi == p.hi) return values_[i];
    }
    return -1;
  }

 private:
  static constexpr size_t kMaxLen = 16;
  Packed packed_[N] = {};
  uint8_t values_[N] = {};
  uint8_t first_[kMaxLen + 2] = {};
  size_t minLen_ = 0, maxLen_ = 0;
};

// A keyword's value is its token number, counted up from t_break. The word list must therefore
// follow the enumerators without gaps, and the numbers must fit in a byte.
constexpr auto makeKeywordTable() {
  std::array<WordTable<kKeywordCount>::Entry, kKeywordCount> entries{};
  for (size_t i = 0; i < kKeywordCount; i++)
    entries[i] = {kKeywordWords[i], static_cast<uint8_t>(static_cast<unsigned>(T::t_break) + i)};
  return WordTable<kKeywordCount>(entries);
}

constexpr WordTable<kKeywordCount> kKeywords = makeKeywordTable();

/// A table of one word list, each word's value its place in the list.
template <size_t N>
constexpr WordTable<N> listTable(const std::string_view (&words)[N]) {
  std::array<typename WordTable<N>::Entry, N> entries{};
  for (size_t i = 0; i < N; i++) entries[i] = {words[i], static_cast<uint8_t>(i)};
  return WordTable<N>(entries);
}
#define QIR_WORD(word) #word,
// The place in this list is later cast to TypescriptStmtKeyword, so the two orders must agree.
constexpr std::string_view kTypescriptStmtWords[] = {QIR_TS_DECLARATION_WORDS(QIR_WORD)};
constexpr auto kTypescriptStmt = listTable(kTypescriptStmtWords);

constexpr std::string_view kPropertyModifiersWords[] = {QIR_PROPERTY_MODIFIER_WORDS(QIR_WORD)};
constexpr auto kPropertyModifiers = listTable(kPropertyModifiersWords);

constexpr std::string_view kStrictReservedWords[] = {QIR_STRICT_RESERVED_WORDS(QIR_WORD)};
constexpr auto kStrictReserved = listTable(kStrictReservedWords);

#undef QIR_WORD
// Only membership is asked of this table, so the values are all zero. The match is exact, and "BR"
// is not found.
constexpr WordTable<16> kVoidElements({{
    {"br", 0},
    {"hr", 0},
    {"col", 0},
    {"img", 0},
    {"wbr", 0},
    {"area", 0},
    {"base", 0},
    {"link", 0},
    {"meta", 0},
    {"embed", 0},
    {"input", 0},
    {"param", 0},
    {"track", 0},
    {"keygen", 0},
    {"source", 0},
    {"menuitem", 0},
}});

}  // namespace

std::string_view tokenText(T t) {
  auto i = static_cast<unsigned>(t);
  // A value outside the table gets a generic text instead of reading past the array.
  return i < kTokenCount ? kTokenTexts[i] : std::string_view("token");
}

std::optional<T> keyword(std::string_view word) {
  int v = kKeywords.find(word);
  if (v < 0) return std::nullopt;
  return static_cast<T>(v);
}


std::optional<TypescriptStmtKeyword> typescriptStmtKeyword(std::string_view word) {
  int v = kTypescriptStmt.find(word);
  if (v < 0) return std::nullopt;
  return static_cast<TypescriptStmtKeyword>(v);
}

std::optional<PropertyModifierKeyword> propertyModifierKeyword(std::string_view word) {
  int v = kPropertyModifiers.find(word);
  if (v < 0) return std::nullopt;
  return static_cast<PropertyModifierKeyword>(v);
}

// Evaluated at compile time, so a new reserved word that the quick filter would turn away stops
// the build.
constexpr bool allPassTheFilter() {
  for (std::string_view w : kStrictReservedWords)
    if (!mayBeStrictModeReservedWord(w)) return false;
  return true;
}
static_assert(allPassTheFilter(), "mayBeStrictModeReservedWord must let every reserved word through");

// Compares with zero inclusively because the first word in the list has the value 0.
bool isStrictModeReservedWordInTable(std::string_view word) { return kStrictReserved.find(word) >= 0; }

bool isVoidHTMLElement(std::string_view word) { return kVoidElements.find(word) >= 0; }

}  // namespace qir::js_lexer
