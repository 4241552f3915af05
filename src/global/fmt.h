#pragma once
// The one formatting mechanism of the program: message templates with
// placeholders and colour tags.
//
// Placeholders: "{}" (any value), "{s}" (text), "{d}" (number), "{c}" (one
// byte), "{x}" (lower-case hex), "{any}" (a record dump), each optionally
// with ":" [fill] [<^>] [width] [.precision], for example "{d:6}" or
// "{d:>.2}". "{{" and "}}" stand for literal braces.
//
// Colour tags ("<r>", "<b>", "<d>", "<red>", "<green>", "<yellow>",
// "<blue>", "<magenta>", "<cyan>", "<white>") become ANSI escapes in the
// coloured form of a template and vanish in its plain form. A '<' that does
// not open a known tag stays as it is. Templates passed as a `FixedString`
// have both forms made at compile time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "global/error.h"
#include "global/writer.h"

namespace qir {

// ---------------------------------------------------------------------------
// Colour tags

/// One colour tag and its escape sequence.
struct ColorTag {
  std::string_view name;    ///< the text between '<' and '>'
  std::string_view escape;  ///< ESC [ n m
};

#define QIR_COLOR_TAGS(X) \
  X("r", "\x1b[0m")       \
  X("b", "\x1b[1m")       \
  X("d", "\x1b[2m")       \
  X("red", "\x1b[31m")    \
  X("green", "\x1b[32m")  \
  X("yellow", "\x1b[33m") \
  X("blue", "\x1b[34m")   \
  X("magenta", "\x1b[35m") \
  X("cyan", "\x1b[36m")   \
  X("white", "\x1b[37m")

inline constexpr ColorTag kColorTags[] = {
#define QIR_COLOR_TAG_ENTRY(name, esc) ColorTag{name, esc},
    QIR_COLOR_TAGS(QIR_COLOR_TAG_ENTRY)
#undef QIR_COLOR_TAG_ENTRY
};

/// When a known tag starts at `text[i]`: its whole length ("<red>" is 5) and
/// its escape in `*escape`; otherwise 0.
constexpr size_t matchColorTag(std::string_view text, size_t i, std::string_view* escape) {
  if (i >= text.size() || text[i] != '<') return 0;
  for (const ColorTag& tag : kColorTags) {
    size_t end = i + 1 + tag.name.size();
    if (end < text.size() && text[end] == '>' && text.substr(i + 1, tag.name.size()) == tag.name) {
      *escape = tag.escape;
      return tag.name.size() + 2;
    }
  }
  return 0;
}

/// The byte length of the coloured (`colors`) or plain form of `tmpl`.
constexpr size_t prettyLength(std::string_view tmpl, bool colors) {
  size_t n = 0;
  for (size_t i = 0; i < tmpl.size();) {
    std::string_view esc;
    if (size_t k = matchColorTag(tmpl, i, &esc)) {
      if (colors) n += esc.size();
      i += k;
    } else {
      ++n;
      ++i;
    }
  }
  return n;
}

/// Writes the coloured or plain form of `tmpl` to `out` (prettyLength bytes).
constexpr void prettyWrite(std::string_view tmpl, bool colors, char* out) {
  for (size_t i = 0; i < tmpl.size();) {
    std::string_view esc;
    if (size_t k = matchColorTag(tmpl, i, &esc)) {
      if (colors)
        for (char c : esc) *out++ = c;
      i += k;
    } else {
      *out++ = tmpl[i++];
    }
  }
}

/// The coloured or plain form of a template known only at run time.
std::string prettyFmt(std::string_view tmpl, bool colors);

/// A string literal usable as a template parameter.
template <size_t N>
struct FixedString {
  char data[N]{};
  constexpr FixedString(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) data[i] = s[i];
  }
  constexpr std::string_view view() const { return std::string_view(data, N - 1); }
};

/// Both forms of a template, made when the program is built.
template <FixedString T, bool Colors>
struct PrettyForm {
  static constexpr size_t kLen = prettyLength(T.view(), Colors);
  static constexpr std::array<char, kLen + 1> kData = [] {
    std::array<char, kLen + 1> a{};
    prettyWrite(T.view(), Colors, a.data());
    return a;
  }();
  static constexpr std::string_view value{kData.data(), kLen};
};

/// The coloured or plain form of `T`, chosen at run time with one test.
template <FixedString T>
constexpr std::string_view prettyForm(bool colors) {
  return colors ? PrettyForm<T, true>::value : PrettyForm<T, false>::value;
}

// ---------------------------------------------------------------------------
// Values

class DumpVisitor;

/// A record that "{}" and "{s}" print as a dump, "Name{ .a = 1, .b = x }":
/// it names itself and visits its fields in order.
///   static constexpr std::string_view kDumpName = "Loc";
///   void dumpFields(DumpVisitor& v) const { v.field("start", start); }
template <class T>
concept Dumpable = requires(const T& t, DumpVisitor& v) {
  { T::kDumpName } -> std::convertible_to<std::string_view>;
  t.dumpFields(v);
};

/// One formatting argument; refers to the caller's value, never copies text.
class FmtArg {
 public:
  enum class Kind : uint8_t { str, i64, u64, i128, f64, boolean, chr, dump, null };

  FmtArg(std::string_view s) : kind_(Kind::str), s_(s) {}
  FmtArg(const std::string& s) : kind_(Kind::str), s_(s) {}
  FmtArg(const char* s) : kind_(Kind::str), s_(s ? std::string_view(s) : std::string_view("null")) {}
  FmtArg(char* s) : FmtArg(static_cast<const char*>(s)) {}
  FmtArg(char c) : kind_(Kind::chr), c_(c) {}
  FmtArg(bool b) : kind_(Kind::boolean), b_(b) {}
  FmtArg(float f) : kind_(Kind::f64), f_(f) {}
  FmtArg(double f) : kind_(Kind::f64), f_(f) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  FmtArg(I v) {
    if constexpr (std::is_signed_v<I>) {
      kind_ = Kind::i64;
      i_ = static_cast<int64_t>(v);
    } else {
      kind_ = Kind::u64;
      u_ = static_cast<uint64_t>(v);
    }
  }
  FmtArg(__int128 v) : kind_(Kind::i128), w_(v) {}
  template <class E>
    requires std::is_enum_v<E>
  FmtArg(E e) : FmtArg(static_cast<std::underlying_type_t<E>>(e)) {}
  /// Absent values print as "null".
  template <class T>
  FmtArg(const std::optional<T>& o) : FmtArg(o ? FmtArg(*o) : FmtArg(Kind::null)) {}
  FmtArg(std::nullopt_t) : kind_(Kind::null) {}
  /// Byte strings of the program (MutableString, ...) print their bytes.
  template <class T>
    requires(!Dumpable<T> && requires(const T& t) {
      { t.view() } -> std::convertible_to<std::string_view>;
    })
  FmtArg(const T& text) : kind_(Kind::str), s_(text.view()) {}
  template <Dumpable T>
  FmtArg(const T& record) : kind_(Kind::dump) {
    dump_.ptr = &record;
    dump_.fn = [](const void* p, DumpVisitor& v) { static_cast<const T*>(p)->dumpFields(v); };
    dump_.name = T::kDumpName;
  }

  Kind kind() const { return kind_; }

 private:
  explicit FmtArg(Kind k) : kind_(k) {}
  friend Result<void> writeArg(Writer&, const FmtArg&, struct FmtSpec const&);
  friend class DumpVisitor;

  Kind kind_ = Kind::null;
  union {
    std::string_view s_;
    int64_t i_;
    __int128 w_;
    uint64_t u_;
    double f_;
    bool b_;
    char c_;
    struct {
      const void* ptr;
      void (*fn)(const void*, DumpVisitor&);
      std::string_view name;
    } dump_;
  };
};

/// The parsed ":..." part of a placeholder.
struct FmtSpec {
  char conv = 0;        ///< 's', 'd', 'c', 'x', 'a' (any) or 0 for "{}"
  char fill = ' ';
  char align = 0;       ///< '<', '>', '^' or 0 (numbers right, text left)
  size_t width = 0;
  int precision = -1;   ///< digits after the point; -1 for shortest
};

/// Writes one value by a placeholder's spec.
Result<void> writeArg(Writer& w, const FmtArg& arg, const FmtSpec& spec);

/// Hands each field of a record dump to the writer.
class DumpVisitor {
 public:
  explicit DumpVisitor(Writer& w) : w_(w) {}
  /// Writes " .name = value", with a ',' before every field but the first.
  void field(std::string_view name, const FmtArg& value);
  Result<void> result() const { return error_ == Error::None ? success() : Result<void>(error_); }

 private:
  friend Result<void> writeArg(Writer&, const FmtArg&, const FmtSpec&);
  Writer& w_;
  bool first_ = true;
  Error error_ = Error::None;
};

// ---------------------------------------------------------------------------
// Formatting

/// Formats `fmt` with `args` into `w`: each literal piece and each value is
/// one write. The first failed write ends it with its error. A placeholder
/// without an argument prints as is.
Result<void> formatTo(Writer& w, std::string_view fmt, std::span<const FmtArg> args);

template <class... A>
Result<void> format(Writer& w, std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return formatTo(w, fmt, {});
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    return formatTo(w, fmt, list);
  }
}

/// The formatted text as a new string.
template <class... A>
std::string formatString(std::string_view fmt, const A&... args) {
  std::string out;
  StringWriter w(out);
  (void)format(w, fmt, args...);
  return out;
}

/// The byte length of the formatted text.
template <class... A>
size_t formattedLength(std::string_view fmt, const A&... args) {
  CountingWriter w;
  (void)format(w, fmt, args...);
  return w.count();
}

}  // namespace qir
