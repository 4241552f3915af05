// Regular-expression syntax. One forward pass counts the capture groups and
// collects the group names (back references may point forward); a second
// pass walks the pattern without recursion: open groups live in a small
// stack of bytes, so nesting depth costs no native stack.
#include "js_lexer/regexp_syntax.h"

#include <vector>

#include "string_immutable/strings.h"

namespace qir::js_lexer {
namespace {

// Lies above U+10FFFF, so it cannot be mistaken for a code point. It marks both a class escape
// without a single value and an empty `pendingLow`.
constexpr uint32_t kNoValue = 0xFFFFFFFF;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
uint32_t hexValue(char c) {
  if (isDigit(c)) return static_cast<uint32_t>(c - '0');
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61) and yields 10. The
  // character must have passed isHex first.
  return static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}
bool isSyntaxCharacter(char c) {
  switch (c) {
    case '^': case '$': case '\\': case '.': case '*': case '+': case '?': case '(': case ')':
    case '[': case ']': case '{': case '}': case '|': case '/':
      return true;
    default: return false;
  }
}
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Works on single bytes, so the bytes of a UTF-8 character pass one by one. The parameter is
// unsigned because a signed char would be negative from 0x80 up and miss the first test. `first`
// keeps a digit from opening a name: `a1` passes, `1a` does not.
bool isGroupNameChar(unsigned char c, bool first) {
  if (c >= 0x80) return true;  // non-ASCII names are left to the engine
  if (isAsciiLetter(static_cast<char>(c)) || c == '_' || c == '$') return true;
  return !first && isDigit(static_cast<char>(c));
}

/// What the open group on the stack is, for the quantifier after it.
enum GroupKind : char { kGroup = 'g', kLookahead = 'a', kLookbehind = 'b' };

/// What came last, for a following quantifier.
enum class Last : uint8_t { nothing, atom, assertion, lookahead };

// Holds the state of one check. checkFlags sets the mode, countGroups uses it to gather the
// groups, and walk needs both. The index `i` is passed by reference to the escape and class
// readers, which leave it just past what they accepted. The first problem found ends the check.
class Checker {
 public:
  // `pattern` must start right after the opening slash and `flags` must be the tail of `literal`,
  // because reported offsets are computed from those positions.
  Checker(std::string_view literal, std::string_view pattern, std::string_view flags)
      : literal_(literal), p_(pattern), flags_(flags) {}

  // The order matters: the flags decide how brackets nest and which escapes are errors, and the
  // group count must be complete before walk meets a reference. So `\k<a>(?<a>x)` finds its name
  // although the group comes later.
  std::optional<RegExpProblem> run() {
    if (auto e = checkFlags()) return e;
    if (auto e = countGroups()) return e;
    return walk();
  }

 private:
  // The views own nothing, so the literal's text must outlive the checker. The names collected
  // below also point into it.
  std::string_view literal_;
  std::string_view p_;
  std::string_view flags_;
  bool unicode_ = false;  // `u` or `v`
  bool sets_ = false;     // `v`
  // Counts named and unnamed capture groups; with `u` or `v` it is the highest number a back
  // reference may use.
  uint32_t groups_ = 0;
  std::vector<std::string_view> names_;

  /// Offset in the literal of pattern byte `i`.
  uint32_t at(size_t i) const { return static_cast<uint32_t>(i + 1); }
  // Takes an index into the pattern. Problems in the flags are built by hand in checkFlags, since
  // their position is counted from the end of the literal.
  std::optional<RegExpProblem> fail(size_t i, std::string message) const {
    return RegExpProblem{at(i), std::move(message)};
  }

  std::optional<RegExpProblem> checkFlags() {
    static constexpr std::string_view kFlags = "dgimsuvy";
    uint32_t seen = 0;
    // For `/a/gg` this is 5 - 2 = 3, so the repeated `g` is reported at offset 4.
    uint32_t flagsAt = static_cast<uint32_t>(literal_.size() - flags_.size());
    for (size_t i = 0; i < flags_.size(); i++) {
      char c = flags_[i];
      size_t bit = kFlags.find(c);
      if (bit == std::string_view::npos) {
        return RegExpProblem{flagsAt + static_cast<uint32_t>(i),
                             "Invalid regular expression flag \"" + std::string(1, c) + "\""};
      }
      // Each flag's bit is its place in kFlags: `g` is at index 1 and uses the value 2, so a
      // second `g` finds that bit already set.
      if (seen & (1u << bit)) {
        return RegExpProblem{flagsAt + static_cast<uint32_t>(i),
                             "Duplicate flag \"" + std::string(1, c) + "\" in regular expression"};
      }
      seen |= 1u << bit;
      // `v` brings the strict rules of `u` with it, so later code tests `unicode_` for both and
      // `sets_` only where `v` differs.
      if (c == 'u' || c == 'v') unicode_ = true;
      if (c == 'v') sets_ = true;
    }
    // Tested after the loop so that `uv` and `vu` are both caught. It looks at the bit for `u`
    // because `unicode_` is also true for `v` alone.
    if ((seen & (1u << kFlags.find('u'))) && sets_) {
      return RegExpProblem{flagsAt, "The regular expression flags \"u\" and \"v\" cannot be used together"};
    }
    return std::nullopt;
  }

  /// Reads a group name after "<" at `i`; returns the index after ">" or
  /// npos when it is no name.
  size_t readName(size_t i, std::string_view* name) const {
    size_t start = i;
    while (i < p_.size() && p_[i] != '>') {
      if (p_[i] == '\\') return std::string_view::npos;  // escaped names are left to the engine
      if (!isGroupNameChar(static_cast<unsigned char>(p_[i]), i == start)) return std::string_view::npos;
      i++;
    }
    // Rejects a name with no closing `>` and an empty one as in `(?<>`. `*name` is written only on
    // success.
    if (i >= p_.size() || i == start) return std::string_view::npos;
    *name = p_.substr(start, i - start);
    return i + 1;
  }

  std::optional<RegExpProblem> countGroups() {
    // Parentheses inside a class are plain characters and must not be counted. Without `v` the
    // depth stays at 0 or 1, as a second `[` is then literal.
    int classDepth = 0;
    for (size_t i = 0; i < p_.size(); i++) {
      char c = p_[i];
      // Skips the escaped character so that `\(` opens no group and `\[` no class. A backslash at
      // the very end just ends the loop here; walk reports it.
      if (c == '\\') {
        i++;
        continue;
      }
      if (classDepth > 0) {
        if (c == ']') classDepth--;
        else if (c == '[' && sets_) classDepth++;
        continue;
      }
      if (c == '[') {
        classDepth = 1;
      } else if (c == '(') {
        if (i + 1 < p_.size() && p_[i + 1] == '?') {
          // Of the forms starting with `(?` only a named group captures, and `(?<=` and `(?<!`
          // must be told apart from it. `(a)(?:b)(?<n>c)(?<=d)` gives two groups.
          if (i + 2 < p_.size() && p_[i + 2] == '<' && i + 3 < p_.size() && p_[i + 3] != '=' && p_[i + 3] != '!') {
            std::string_view name;
            size_t end = readName(i + 3, &name);
            // In `/(?<1>a)/` the group opens at pattern index 0, so the problem is placed at index
            // 3, which is offset 4 in the literal, the digit itself.
            if (end == std::string_view::npos) return fail(i + 3, "Invalid capture group name in regular expression");
            names_.push_back(name);
            groups_++;
          }
        } else {
          groups_++;
        }
      }
    }
    return std::nullopt;
  }

  bool hasName(std::string_view name) const {
    for (std::string_view n : names_)
      if (n == name) return true;
    return false;
  }

  /// `{n}`, `{n,}` or `{n,m}` at `i`: the index after it, or npos.
  size_t readBraceQuantifier(size_t i, size_t* orderError) const {
    size_t j = i + 1;
    uint64_t lo = 0, hi = 0;
    size_t digits = 0;
    while (j < p_.size() && isDigit(p_[j])) {
      // The value stops growing once it reaches 2^40, while the digits are still consumed. One
      // more step from below that limit stays far under 2^64, so a long number cannot overflow.
      if (lo < (uint64_t{1} << 40)) lo = lo * 10 + static_cast<uint64_t>(p_[j] - '0');
      j++;
      digits++;
    }
    // A minimum is required, so `{,5}` is no quantifier and walk decides what the brace means.
    if (digits == 0) return std::string_view::npos;
    bool hasMax = false;
    if (j < p_.size() && p_[j] == ',') {
      j++;
      size_t maxDigits = 0;
      while (j < p_.size() && isDigit(p_[j])) {
        if (hi < (uint64_t{1} << 40)) hi = hi * 10 + static_cast<uint64_t>(p_[j] - '0');
        j++;
        maxDigits++;
      }
      hasMax = maxDigits > 0;
    } else {
      // `{3}` means exactly three, so the upper bound equals the lower one and the order test
      // below cannot fail.
      hi = lo;
      hasMax = true;
    }
    if (j >= p_.size() || p_[j] != '}') return std::string_view::npos;
    // A wrong order goes through its own output because npos already means "not a quantifier".
    // `{3,1}` sets it; `{3,}` has no maximum and must not be compared with the zero in `hi`.
    if (hasMax && hi < lo) *orderError = i;
    return j + 1;
  }

  /// One escape outside a class, `i` at the backslash. Sets `*last`.
  std::optional<RegExpProblem> atomEscape(size_t& i, Last* last) {
    size_t start = i;
    i++;
    if (i >= p_.size()) return fail(start, "A regular expression cannot end with \"\\\"");
    char c = p_[i];
    *last = Last::atom;
    switch (c) {
      case 'b':
      // A word boundary matches no text, so walk refuses a quantifier after it.
      case 'B': *last = Last::assertion; i++; return std::nullopt;
      case 'k': {
        // Without `u` or `v`, and with no named group in the whole pattern, `\k` is just the
        // letter k. This relies on countGroups having seen the pattern to its end.
        if (!unicode_ && names_.empty()) {
          i++;
          return std::nullopt;
        }
        std::string_view name;
        size_t end = i + 1 < p_.size() && p_[i + 1] == '<' ? readName(i + 2, &name) : std::string_view::npos;
        if (end == std::string_view::npos || !hasName(name))
          return fail(start, "Invalid named reference in regular expression");
        i = end;
        return std::nullopt;
      }
      case '0':
        i++;
        // `\0` may not be followed by a digit in the strict modes. In the lenient mode it ends
        // here and walk reads the digits as ordinary characters.
        if (unicode_ && i < p_.size() && isDigit(p_[i])) return fail(start, "Invalid decimal escape in regular expression");
        return std::nullopt;
      default: break;
    }
    if (isDigit(c)) {
      uint64_t n = 0;
      while (i < p_.size() && isDigit(p_[i])) {
        // The cap prevents overflow on long digit runs; the loop goes on to consume the digits.
        if (n < 1000000) n = n * 10 + static_cast<uint64_t>(p_[i] - '0');
        i++;
      }
      // With `u` and two groups, `\12` is read as 12 and fails, since 12 > 2.
      if (unicode_ && n > groups_) return fail(start, "Invalid back reference in regular expression");
      return std::nullopt;
    }
    // Outside a class there are no ranges to compare, so only the error and the new position
    // matter.
    uint32_t ignored = 0;
    bool isClass = false;
    return characterEscape(start, i, &ignored, &isClass);
  }

  /// The escape after the backslash at `start`, `i` at the character after
  /// it; shared by atoms and classes. `*value` is its code point (kNoValue
  /// for a class escape such as `\d`).
  std::optional<RegExpProblem> characterEscape(size_t start, size_t& i, uint32_t* value, bool* isClass) {
    // Reads without a bounds check: callers make sure a character follows the backslash.
    char c = p_[i];
    i++;
    *isClass = false;
    switch (c) {
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        *isClass = true;
        *value = kNoValue;
        return std::nullopt;
      case 'f': *value = 0x0C; return std::nullopt;
      case 'n': *value = 0x0A; return std::nullopt;
      case 'r': *value = 0x0D; return std::nullopt;
      case 't': *value = 0x09; return std::nullopt;
      case 'v': *value = 0x0B; return std::nullopt;
      case 'p':
      case 'P': {
        if (!unicode_) {
          *value = static_cast<uint32_t>(c);
          return std::nullopt;
        }
        // Checks the shape only: letters, digits, `_` and `=` between braces, with at least one of
        // them. The name is not looked up in a list of properties.
        if (i >= p_.size() || p_[i] != '{') return fail(start, "Invalid property name in regular expression");
        size_t j = i + 1;
        while (j < p_.size() && (isAsciiLetter(p_[j]) || isDigit(p_[j]) || p_[j] == '_' || p_[j] == '=')) j++;
        if (j == i + 1 || j >= p_.size() || p_[j] != '}') return fail(start, "Invalid property name in regular expression");
        i = j + 1;
        *isClass = true;
        *value = kNoValue;
        return std::nullopt;
      }
      case 'c':
        // The low five bits of the letter give the control character, in either case: 'J' is 74,
        // 'j' is 106, and both leave 10, a line feed.
        if (i < p_.size() && isAsciiLetter(p_[i])) {
          *value = static_cast<uint32_t>(p_[i]) % 32;
          i++;
          return std::nullopt;
        }
        if (unicode_) return fail(start, "Invalid unicode escape in regular expression");
        // Without `u`, "\c" is a backslash followed by the letter c.
        i--;
        *value = '\\';
        // `i` is back on the letter c, so the caller reads it next as a character of its own.
        return std::nullopt;
      case 'x':
        // When the two digits are not there, `i` stays right after the `x`, so in the lenient mode
        // `\xZ` is read as x and then Z.
        if (i + 1 < p_.size() && isHex(p_[i]) && isHex(p_[i + 1])) {
          *value = hexValue(p_[i]) * 16 + hexValue(p_[i + 1]);
          i += 2;
          return std::nullopt;
        }
        if (unicode_) return fail(start, "Invalid escape in regular expression");
        *value = 'x';
        return std::nullopt;
      case 'u': {
        if (auto v = readUnicodeEscape(i)) {
          *value = *v;
          // A surrogate pair written as two escapes is one code point with `u`.
          if (unicode_ && *v >= 0xD800 && *v <= 0xDBFF && i + 1 < p_.size() && p_[i] == '\\' && p_[i + 1] == 'u') {
            size_t j = i + 2;
            if (auto lo = readUnicodeEscape(j); lo && *lo >= 0xDC00 && *lo <= 0xDFFF) {
              *value = 0x10000 + ((*v - 0xD800) << 10) + (*lo - 0xDC00);
              i = j;
            }
          }
          return std::nullopt;
        }
        if (unicode_) return fail(start, "Invalid Unicode escape in regular expression");
        *value = 'u';
        return std::nullopt;
      }
      default: break;
    }
    if (unicode_) {
      if (isSyntaxCharacter(c) || c == '-') {
        *value = static_cast<uint32_t>(c);
        return std::nullopt;
      }
      // The strict modes keep unknown escapes as errors, so `\a` is refused here where the lenient
      // mode reads a plain a.
      return fail(start, "Invalid escape in regular expression");
    }
    // Steps back to the character's first byte: it may take several bytes in UTF-8 and only one
    // was passed.
    i--;
    *value = readCodePoint(i);
    return std::nullopt;
  }

  /// `XXXX` or, with `u`, `{X...}` at `i` (after "\u"); advances past it.
  std::optional<uint32_t> readUnicodeEscape(size_t& i) const {
    if (i < p_.size() && p_[i] == '{' && unicode_) {
      size_t j = i + 1;
      uint32_t v = 0;
      while (j < p_.size() && isHex(p_[j])) {
        v = v * 16 + hexValue(p_[j]);
        // Testing inside the loop keeps `v` small enough that the next multiplication by 16 fits
        // in 32 bits, however many digits follow.
        if (v > 0x10FFFF) return std::nullopt;
        j++;
      }
      if (j == i + 1 || j >= p_.size() || p_[j] != '}') return std::nullopt;
      i = j + 1;
      return v;
    }
    if (i + 3 < p_.size() && isHex(p_[i]) && isHex(p_[i + 1]) && isHex(p_[i + 2]) && isHex(p_[i + 3])) {
      uint32_t v = 0;
      for (int k = 0; k < 4; k++) v = v * 16 + hexValue(p_[i + static_cast<size_t>(k)]);
      i += 4;
      return v;
    }
    // `i` has not moved when this fails, which lets characterEscape fall back to a literal u.
    return std::nullopt;
  }

  /// The code point of the literal character at `i`; advances past it.
  uint32_t readCodePoint(size_t& i) const {
    auto unsignedByte = static_cast<unsigned char>(p_[i]);
    if (unsignedByte < 0x80) {
      i++;
      return unsignedByte;
    }
    string_immutable::DecodedCodePoint d = string_immutable::decodeUtf8(p_, i);
    // The loops that read characters depend on this advance, so the decoded length must be at
    // least one, even for malformed bytes.
    i += d.length;
    return d.codePoint;
  }

  /// A class `[...]`, `i` at "[". Without `v`: ranges are checked. With `v`
  /// only nesting and escapes are (set operations are the engine's).
  std::optional<RegExpProblem> characterClass(size_t& i) {
    size_t open = i;
    i++;
    if (sets_) {
      // The opening bracket counts as one level. `[a[b]]` goes 1, 2, 1, 0 and ends at the last
      // bracket.
      int depth = 1;
      while (i < p_.size()) {
        char c = p_[i];
        if (c == '\\') {
          if (i + 1 >= p_.size()) break;
          // characterEscape does not know `\q{...}`, so it is stepped over as a whole and a `]`
          // between its braces does not close the class.
          if (p_[i + 1] == 'q' && i + 2 < p_.size() && p_[i + 2] == '{') {
            size_t close = p_.find('}', i + 3);
            if (close == std::string_view::npos) return fail(i, "Invalid escape in regular expression");
            i = close + 1;
            continue;
          }
          size_t start = i;
          i++;
          uint32_t v;
          bool isClass;
          if (auto e = characterEscape(start, i, &v, &isClass)) return e;
          continue;
        }
        if (c == '[') depth++;
        if (c == ']' && --depth == 0) {
          i++;
          return std::nullopt;
        }
        i++;
      }
      return fail(open, "Unterminated character class in regular expression");
    }
    // The negation sign must not become the start of a range: `[^-A]` would otherwise compare 0x5E
    // with 0x41 and be reported as out of order.
    if (i < p_.size() && p_[i] == '^') i++;
    // Without `u` a character above U+FFFF is two units: the first one
    // ends a range before it, the second one starts a range after it.
    uint32_t pendingLow = kNoValue;
    auto atom = [&](size_t& j, uint32_t* value, bool* isClass) -> std::optional<RegExpProblem> {
      *isClass = false;
      // The index already stands after the whole character when its second unit is pending, so
      // that unit is returned without moving `j`.
      if (pendingLow != kNoValue) {
        *value = pendingLow;
        pendingLow = kNoValue;
        return std::nullopt;
      }
      if (p_[j] == '\\') {
        size_t start = j;
        j++;
        if (j >= p_.size()) return fail(start, "A regular expression cannot end with \"\\\"");
        char c = p_[j];
        // Inside a class `\b` is a backspace, not a word boundary, so it is handled before the
        // shared escapes.
        if (c == 'b') {
          j++;
          *value = 0x08;
          return std::nullopt;
        }
        if (c == '-' && unicode_) {
          j++;
          *value = '-';
          return std::nullopt;
        }
        if (isDigit(c)) {
          if (unicode_) {
            if (c != '0' || (j + 1 < p_.size() && isDigit(p_[j + 1])))
              return fail(start, "Invalid class escape in regular expression");
            j++;
            *value = 0;
            return std::nullopt;
          }
          uint32_t v = 0;
          int n = 0;
          while (j < p_.size() && n < 3 && p_[j] >= '0' && p_[j] <= '7') {
            v = v * 8 + static_cast<uint32_t>(p_[j] - '0');
            j++;
            n++;
          }
          if (n == 0) j++;  // \8 and \9 stand for themselves
          *value = n == 0 ? static_cast<uint32_t>(c) : v;
          return std::nullopt;
        }
        // Only a class accepts a digit or `_` after `\c`, and only without `u`: `[\c1]` gives 49 %
        // 32 = 17.
        if (c == 'c' && !unicode_ && j + 1 < p_.size() && (isDigit(p_[j + 1]) || p_[j + 1] == '_')) {
          *value = static_cast<uint32_t>(p_[j + 1]) % 32;
          j += 2;
          return std::nullopt;
        }
        return characterEscape(start, j, value, isClass);
      }
      uint32_t cp = readCodePoint(j);
      if (!unicode_ && cp > 0xFFFF) {
        // For U+1F600 the offset is 0xF600: its upper bits give 0xD83D, returned now, and the
        // lower ten give 0xDE00, kept for the next call.
        uint32_t high = 0xD800 + ((cp - 0x10000) >> 10);
        pendingLow = 0xDC00 + ((cp - 0x10000) & 0x3FF);
        *value = high;
        return std::nullopt;
      }
      *value = cp;
      return std::nullopt;
    };
    // The pending test keeps the loop going when the pattern ends just after a split character. It
    // also means the bracket test below reads `p_[i]` only when `i` is inside the pattern.
    while (i < p_.size() || pendingLow != kNoValue) {
      if (pendingLow == kNoValue && p_[i] == ']') {
        i++;
        return std::nullopt;
      }
      size_t atomAt = i;
      uint32_t a;
      bool aIsClass;
      if (auto e = atom(i, &a, &aIsClass)) return e;
      // A `-` just before the closing bracket is literal, as in `[a-]`. If a second unit is
      // pending, the character before the `-` is that unit and not `a`, so the other branch takes
      // over.
      if (pendingLow == kNoValue && i + 1 < p_.size() && p_[i] == '-' && p_[i + 1] != ']') {
        i++;
        uint32_t b;
        bool bIsClass;
        if (auto e = atom(i, &b, &bIsClass)) return e;
        // Must come before the comparison, because a class escape has kNoValue as its value and
        // `[\w-a]` would look out of order. In the lenient mode the `-` is then literal.
        if (aIsClass || bIsClass) {
          if (unicode_) return fail(atomAt, "Invalid character class in regular expression");
          continue;
        }
        if (a > b) return fail(atomAt, "Range out of order in character class");
      } else if (pendingLow != kNoValue && i + 1 < p_.size() && p_[i] == '-' && p_[i + 1] != ']') {
        // `[😀-x]` without `u`: the range starts at the second unit.
        uint32_t low = pendingLow;
        // Cleared before the next read, which would otherwise hand back this same unit as the end
        // of the range.
        pendingLow = kNoValue;
        i++;
        uint32_t b;
        bool bIsClass;
        if (auto e = atom(i, &b, &bIsClass)) return e;
        if (!bIsClass && low > b) return fail(atomAt, "Range out of order in character class");
      }
    }
    return fail(open, "Unterminated character class in regular expression");
  }

  std::optional<RegExpProblem> walk() {
    std::string stack;  // open groups; short strings stay inline
    Last last = Last::nothing;
    size_t i = 0;
    while (i < p_.size()) {
      char c = p_[i];
      switch (c) {
        case '|':
          // A new alternative has nothing before it, so `a|*` is an error.
          last = Last::nothing;
          i++;
          continue;
        case '^':
        case '$':
          last = Last::assertion;
          i++;
          continue;
        case '(': {
          size_t open = i;
          i++;
          char kind = kGroup;
          if (i < p_.size() && p_[i] == '?') {
            i++;
            // The zero stands for the end of the pattern, so a trailing `(?` falls through to the
            // last branch and is reported as an invalid group.
            char n = i < p_.size() ? p_[i] : '\0';
            if (n == ':') {
              i++;
            } else if (n == '=' || n == '!') {
              kind = kLookahead;
              i++;
            } else if (n == '<' && i + 1 < p_.size() && (p_[i + 1] == '=' || p_[i + 1] == '!')) {
              kind = kLookbehind;
              i += 2;
            } else if (n == '<') {
              std::string_view name;
              // countGroups has already recorded the name; here only the index after it is used.
              size_t end = readName(i + 1, &name);
              if (end == std::string_view::npos) return fail(i + 1, "Invalid capture group name in regular expression");
              i = end;
            } else {
              // Modifiers: `(?i:...)`, `(?-s:...)`, `(?m-i:...)`.
              size_t j = i;
              while (j < p_.size() && (p_[j] == 'i' || p_[j] == 'm' || p_[j] == 's' || p_[j] == '-')) j++;
              if (j == i || j >= p_.size() || p_[j] != ':') return fail(open, "Invalid group in regular expression");
              i = j + 1;
            }
          }
          stack.push_back(kind);
          last = Last::nothing;
          continue;
        }
        case ')': {
          if (stack.empty()) return fail(i, "Unmatched \")\" in regular expression");
          char kind = stack.back();
          stack.pop_back();
          // The closed group decides what may follow: a plain group can be repeated, a lookbehind
          // cannot, and a lookahead is kept apart because `(?=a)*` is accepted only without `u`
          // and `v`.
          last = kind == kGroup ? Last::atom : kind == kLookahead ? Last::lookahead : Last::assertion;
          i++;
          continue;
        }
        case '*':
        case '+':
        case '?':
        case '{': {
          size_t next = i + 1;
          if (c == '{') {
            size_t orderError = std::string_view::npos;
            next = readBraceQuantifier(i, &orderError);
            if (next == std::string_view::npos) {
              if (unicode_) return fail(i, "Lone quantifier brackets in regular expression");
              last = Last::atom;  // a literal "{"
              i++;
              continue;
            }
            if (orderError != std::string_view::npos)
              return fail(i, "Numbers out of order in {} quantifier in regular expression");
          }
          bool quantifiable = last == Last::atom || (last == Last::lookahead && !unicode_);
          if (!quantifiable) return fail(i, "Nothing to repeat in regular expression");
          i = next;
          // A `?` right after a quantifier makes it lazy and belongs to it.
          if (i < p_.size() && p_[i] == '?') i++;
          last = Last::nothing;
          continue;
        }
        case '}':
        case ']':
          if (unicode_) return fail(i, "Lone quantifier brackets in regular expression");
          last = Last::atom;
          i++;
          continue;
        case '[':
          if (auto e = characterClass(i)) return e;
          last = Last::atom;
          continue;
        case '\\':
          if (auto e = atomEscape(i, &last)) return e;
          continue;
        default:
          (void)readCodePoint(i);
          last = Last::atom;
          continue;
      }
    }
    // A non-empty stack means the pattern holds at least one `(`, so the subtraction cannot wrap
    // below zero.
    if (!stack.empty()) return fail(p_.size() - 1, "Unterminated group in regular expression");
    return std::nullopt;
  }
};

}  // namespace

std::optional<RegExpProblem> checkRegExpLiteral(std::string_view literal) {
  // Flags contain no slash, so the last one closes the pattern, even when others stand in a class
  // as in `/[/]/g`.
  size_t close = literal.rfind('/');
  // Text not shaped like a literal is not checked and yields no problem. The size is tested first,
  // so an empty view is never indexed.
  if (literal.size() < 2 || literal[0] != '/' || close == 0) return std::nullopt;
  // For `/ab/g` the closing slash is at 3, which gives the pattern `ab` and the flags `g`.
  Checker checker(literal, literal.substr(1, close - 1), literal.substr(close + 1));
  return checker.run();
}

}  // namespace qir::js_lexer
