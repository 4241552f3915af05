#pragma once
// The message log of one operation (a parse, a resolve, a build, one HTTP
// request): messages with a kind, a text, an optional source location and
// notes, counters of errors and warnings, and a level that filters what is
// recorded and printed. Also `Source`, the unit of source text that located
// messages and the parser refer to, and the position types `Loc`/`Range`.
//
// Texts, notes, file names and line texts are stored by reference: the
// caller keeps them alive as long as the log. Texts formatted by the *Fmt
// family are owned by the log itself and move with its messages.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fs/path.h"
#include "global/error.h"
#include "global/fmt.h"
#include "global/writer.h"

namespace qir::logger {

/// What a log records and prints; a log is made at `warn`.
enum class LogLevel : uint8_t { verbose = 0, debug = 1, info = 2, warn = 3, err = 4 };

/// The messages kept of one file's parse: the first ones say what is wrong,
/// the rest are mostly consequences.
inline constexpr uint32_t kMsgLimitPerFile = 10;
/// The longest source line quoted whole in a printed message; a longer one
/// (minified code) is cut to about this many bytes around the column.
inline constexpr size_t kQuotedLineLimit = 160;

/// The kind of one message.
enum class MsgKind : uint8_t { err = 0, warn = 1, note = 2, debug = 3, verbose = 4 };

/// "error", "warn", "note", "debug", "verbose".
std::string_view msgKindName(MsgKind kind);

/// Whether a log at `level` prints messages of `kind`.
bool levelAdmits(LogLevel level, MsgKind kind);

/// A byte offset into a source's contents; -1 for none.
struct Loc {
  int32_t start = -1;

  static constexpr Loc empty() { return Loc{-1}; }
  constexpr bool isEmpty() const { return start == -1; }
  /// The offset as an index, negative values as 0.
  constexpr size_t i() const { return start < 0 ? 0 : static_cast<size_t>(start); }
  friend constexpr bool operator==(Loc a, Loc b) { return a.start == b.start; }
  friend constexpr bool operator<(Loc a, Loc b) { return a.start < b.start; }

  static constexpr std::string_view kDumpName = "Loc";
  void dumpFields(DumpVisitor& v) const { v.field("start", start); }
};

/// An offset with a byte length; start -1, length 0 for none.
struct Range {
  Loc loc;
  int32_t len = 0;

  static constexpr Range none() { return Range{Loc{-1}, 0}; }
  constexpr bool isEmpty() const { return len == 0 && loc.start == -1; }
  constexpr int32_t end() const { return loc.start + len; }
  constexpr size_t endI() const { return end() < 0 ? 0 : static_cast<size_t>(end()); }
  friend constexpr bool operator==(Range a, Range b) { return a.loc == b.loc && a.len == b.len; }

  static constexpr std::string_view kDumpName = "Range";
  void dumpFields(DumpVisitor& v) const {
    v.field("loc", loc);
    v.field("len", len);
  }
};

struct Source;

/// The position of a message, computed from the source's contents.
struct Location {
  std::string_view file;        ///< the source's display path (borrowed)
  std::string_view namespace_ = "file";
  int32_t line = 0;             ///< 1-based
  int32_t column = 0;           ///< in code points; 0 on a line after a lone CR
  uint64_t length = 0;          ///< the range's length (never negative)
  std::optional<std::string_view> line_text;   ///< the whole line, its break included
  std::optional<std::string_view> suggestion;  ///< never set when built here
  uint64_t offset = 0;          ///< the range's start, negative as 0

  /// The location of `range.loc` in `source`; none without a source.
  static std::optional<Location> initOrNil(const Source* source, Range range);

  static constexpr std::string_view kDumpName = "Location";
  void dumpFields(DumpVisitor& v) const;
};

/// A message text with its optional location.
struct Data {
  std::string_view text;  ///< borrowed
  std::optional<Location> location;

  static constexpr std::string_view kDumpName = "Data";
  void dumpFields(DumpVisitor& v) const;
};

/// Where a message comes from. A resolve message records where its
/// specifier sits in its text, and the import kind.
struct Metadata {
  enum class Kind : uint8_t { build = 1, resolve = 2 };
  Kind kind = Kind::build;
  uint16_t specifier_offset = 0;  ///< byte offset of the specifier in data.text
  uint16_t specifier_len = 0;
  uint8_t import_kind = 0;        ///< js_ast::ImportKind value

  static constexpr Metadata build() { return Metadata{}; }
  static constexpr Metadata resolve(uint16_t offset, uint16_t len, uint8_t import_kind) {
    return Metadata{Kind::resolve, offset, len, import_kind};
  }
};

/// One message of a log.
struct Msg {
  MsgKind kind = MsgKind::err;
  Data data;
  Metadata metadata;
  /// Borrowed; empty for no notes.
  std::span<const Data> notes;

  /// The console layout: "kind: text\nline text\nfile:line:column (offset)",
  /// or "kind: text" without a location. No colours, no notes, no newline.
  Result<void> formatWriter(Writer& w) const;
  /// The same layout written straight to a descriptor.
  Result<void> formatFd(int fd) const;
};

/// Writes one message's data in the terminal layout, headed by `kind`'s
/// name; an empty text prints nothing.
Result<void> writeFormat(const Data& data, Writer& w, MsgKind kind);
/// The same, straight to a descriptor (one write per piece).
Result<void> writeFormatFd(const Data& data, int fd, MsgKind kind);

/// The messages of one operation. Not locked: one thread at a time.
class Log {
 public:
  Log() = default;
  explicit Log(LogLevel lvl) : level(lvl) {}
  Log(Log&&) noexcept = default;
  Log& operator=(Log&&) noexcept = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  bool debug_flag = false;  ///< kept for callers; not read here
  uint64_t warnings = 0;
  uint64_t errors = 0;
  std::vector<Msg> msgs;
  LogLevel level = LogLevel::warn;
  /// The most messages kept; the others only raise the counters and
  /// `dropped`. 0 keeps every message. Broken input can make a parse step
  /// over thousands of errors, each quoting the same long line.
  uint32_t msg_limit = 0;
  /// Messages counted but not kept because of `msg_limit`.
  uint64_t dropped = 0;

  /// Frees the messages and the texts the log owns; the counters and the
  /// level stay as they are.
  void deinit() {
    std::vector<Msg>().swap(msgs);
    std::vector<std::unique_ptr<char[]>>().swap(owned_);
  }

  /// Hands the texts the log owns to the caller, for messages copied out
  /// of the log that must outlive it (the log keeps its messages).
  std::vector<std::unique_ptr<char[]>> takeOwnedTexts() { return std::move(owned_); }

  bool hasErrors() const { return errors > 0; }
  bool hasAny() const { return !msgs.empty(); }

  // -- Adding. Each raises its counter first, then appends; `OutOfMemory`
  // when the list cannot grow (the counter stays raised).

  /// An error at `loc` (a range of length 0); no location without a source.
  Result<void> addError(const Source* source, Loc loc, std::string_view text);
  Result<void> addRangeError(const Source* source, Range r, std::string_view text);
  /// `notes` is borrowed and must outlive the log.
  Result<void> addRangeErrorWithNotes(const Source* source, Range r, std::string_view text,
                                      std::span<const Data> notes);
  /// Nothing (and success) when the level is `err`.
  Result<void> addWarning(const Source* source, Loc loc, std::string_view text);
  Result<void> addRangeWarning(const Source* source, Range r, std::string_view text);
  Result<void> addRangeWarningWithNotes(const Source* source, Range r, std::string_view text,
                                        std::span<const Data> notes);
  /// Nothing at `warn` and `err`; a failure to grow drops the message.
  void addRangeDebug(const Source* source, Range r, std::string_view text);
  void addDebug(const Source* source, Loc loc, std::string_view text);
  /// Only at `verbose`; a failure to grow drops the message.
  void addVerbose(const Source* source, Loc loc, std::string_view text);
  /// Appends a message as it is, raising the counter of its kind (a warning
  /// is dropped at level `err`).
  Result<void> addMsg(Msg msg);

  /// "Could not resolve: \"{s}\"" and its kin: `fmt` holds one "{s}" for the
  /// specifier. Records where the specifier sits in the text. `notes` is
  /// borrowed and must outlive the log.
  Result<void> addResolveError(const Source* source, Range r, std::string_view fmt,
                               std::string_view specifier, uint8_t import_kind,
                               std::span<const Data> notes = {});

  // A temporary string would leave the message pointing at freed bytes:
  // pass a text that outlives the log, or use ownText or the *Fmt family.
  template <class S>
  static constexpr bool kTemporaryString = std::is_same_v<S, std::string>;
  template <class S>
    requires kTemporaryString<S>
  Result<void> addError(const Source*, Loc, S&&) = delete;
  template <class S>
    requires kTemporaryString<S>
  Result<void> addRangeError(const Source*, Range, S&&) = delete;
  template <class S>
    requires kTemporaryString<S>
  Result<void> addRangeErrorWithNotes(const Source*, Range, S&&, std::span<const Data>) = delete;
  template <class S>
    requires kTemporaryString<S>
  Result<void> addWarning(const Source*, Loc, S&&) = delete;
  template <class S>
    requires kTemporaryString<S>
  Result<void> addRangeWarning(const Source*, Range, S&&) = delete;
  template <class S>
    requires kTemporaryString<S>
  void addRangeDebug(const Source*, Range, S&&) = delete;

  // -- Formatted texts, owned by the log.

  template <class... A>
  Result<void> addErrorFmt(const Source* source, Loc loc, std::string_view fmt, const A&... args) {
    ++errors;
    auto text = ownFormatted(fmt, args...);
    if (!text.ok()) return text.error();
    return appendMsg(MsgKind::err, source, Range{loc, 0}, *text, {});
  }
  template <class... A>
  Result<void> addRangeErrorFmt(const Source* source, Range r, std::string_view fmt, const A&... args) {
    ++errors;
    auto text = ownFormatted(fmt, args...);
    if (!text.ok()) return text.error();
    return appendMsg(MsgKind::err, source, r, *text, {});
  }
  template <class... A>
  Result<void> addRangeErrorFmtWithNotes(const Source* source, Range r, std::span<const Data> notes,
                                         std::string_view fmt, const A&... args) {
    ++errors;
    auto text = ownFormatted(fmt, args...);
    if (!text.ok()) return text.error();
    return appendMsg(MsgKind::err, source, r, *text, notes);
  }
  template <class... A>
  Result<void> addWarningFmt(const Source* source, Loc loc, std::string_view fmt, const A&... args) {
    if (level == LogLevel::err) return success();
    ++warnings;
    auto text = ownFormatted(fmt, args...);
    if (!text.ok()) return text.error();
    return appendMsg(MsgKind::warn, source, Range{loc, 0}, *text, {});
  }
  template <class... A>
  Result<void> addRangeWarningFmt(const Source* source, Range r, std::string_view fmt, const A&... args) {
    if (level == LogLevel::err) return success();
    ++warnings;
    auto text = ownFormatted(fmt, args...);
    if (!text.ok()) return text.error();
    return appendMsg(MsgKind::warn, source, r, *text, {});
  }
  template <class... A>
  void addRangeDebugFmt(const Source* source, Range r, std::string_view fmt, const A&... args) {
    if (level >= LogLevel::warn) return;
    auto text = ownFormatted(fmt, args...);
    if (text.ok()) (void)appendMsg(MsgKind::debug, source, r, *text, {});
  }

  /// A copy of `text` owned by the log (for callers whose text is
  /// short-lived); moves with the messages on `appendTo`.
  Result<std::string_view> ownText(std::string_view text);

  /// A copy of a notes list owned by the log (the note texts themselves
  /// are not copied), for callers that build notes in a temporary.
  Result<std::span<const Data>> ownNotes(std::span<const Data> notes);

  // -- Merging.

  /// Moves every message of this log to the end of `to`, in order, and adds
  /// both counters; messages dropped by `msg_limit` become one message
  /// "{d} more messages are not shown". `OutOfMemory` with both logs unchanged when `to` cannot
  /// grow. This log is empty afterwards.
  Result<void> appendTo(Log& to);
  /// As `appendTo`, for the log of a parse of `source`: when the source's
  /// contents buffer is recycled, line texts are copied into `to` so that
  /// nothing points into the buffer. On failure nothing moves.
  void appendToMaybeRecycled(Log& to, const Source& source);

  // -- Printing (terminal layout, no colours).

  /// Every message in order with its notes, unfiltered.
  Result<void> print(Writer& w) const;
  Result<void> printFd(int fd) const;
  /// Into a caller's fixed buffer; `NoSpaceLeft` when it is full.
  Result<size_t> printToBuffer(char* buf, size_t cap) const;
  /// The messages the level admits, with their notes, then one "\n" when
  /// anything was printed.
  Result<void> printForLogLevel(Writer& w) const;
  Result<void> printForLogLevelFd(int fd) const;

  /// The dump of the log's messages, one per line, for debugging.
  std::string dump() const;

 private:
  template <class... A>
  Result<std::string_view> ownFormatted(std::string_view fmt, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
      return ownText(fmt);
    } else {
      size_t n = formattedLength(fmt, args...);
      char* buf = allocText(n);
      if (!buf) return Error::OutOfMemory;
      FixedBufferWriter w(buf, n);
      (void)format(w, fmt, args...);
      return std::string_view(buf, n);
    }
  }
  /// Storage of `n` bytes (aligned for any record) that lives as long as
  /// the messages.
  char* allocText(size_t n);
  /// The message that stands for `count` dropped ones (none for 0).
  void appendDroppedCount(uint64_t count);
  Result<void> appendMsg(MsgKind kind, const Source* source, Range r, std::string_view text,
                         std::span<const Data> notes, Metadata meta = Metadata::build());

  /// The texts this log owns; each block keeps its address when moved.
  std::vector<std::unique_ptr<char[]>> owned_;
};

/// A file's path record and contents: what located messages and the parser
/// refer to. The contents are borrowed; read-only once made.
struct Source {
  fs::Path path;
  /// A second path record built from the path text alone, namespace "file".
  fs::Path key_path;
  /// The source index given to every `Ref` of this source (set by the parser driver).
  uint32_t index = 0;
  std::string_view contents;
  /// The contents buffer is reused for the next file: nothing may keep
  /// pointing into it once the file is done.
  bool contents_is_recycled = false;
  /// A name usable as a JavaScript identifier, derived from the path.
  std::string identifier_name;

  Source() = default;

  /// Path and key path from `path_text` (namespace "file"); identifier name =
  /// the path's base.
  static Source initPathString(std::string_view path_text, std::string_view contents);
  /// From a file's path record and contents; identifier name =
  /// `PathName::nonUniqueNameString` of the path.
  /// `OutOfMemory` when the name cannot be made.
  static Result<Source> initFile(const fs::Path& path, std::string_view contents);
  /// As `initFile`, for contents whose buffer the caller reuses.
  static Result<Source> initRecycledFile(const fs::Path& path, std::string_view contents);
  /// From a file record with `path` and `contents` (fs::FileView).
  template <class File>
    requires requires(const File& f) {
      f.path;
      f.contents;
    }
  static Result<Source> initFile(const File& file) {
    return initFile(file.path, file.contents);
  }
  template <class File>
    requires requires(const File& f) {
      f.path;
      f.contents;
    }
  static Result<Source> initRecycledFile(const File& file) {
    return initRecycledFile(file.path, file.contents);
  }

  /// The range of the quoted string literal that starts at `loc`: quotes
  /// included; length 0 when unterminated or not a quote; none when `loc` is
  /// outside the contents.
  Range rangeOfString(Loc loc) const;
  /// The contents of `r`, clamped to the contents.
  std::string_view textForRange(Range r) const;
};

}  // namespace qir::logger
