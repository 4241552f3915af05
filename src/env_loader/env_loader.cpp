/*
 * Turns the process environment and the `.env` files of a directory into one name-to-value map.
 * `Loader` copies the process variables first, then reads each file into a buffer it keeps and
 * hands the text to `Parser::parse`, which pulls pairs from a `Lexer` and stores them in the
 * `Map`. Files never replace a name already there, so the order of loading is the order of
 * precedence. Unexpanded values are views into the kept buffers, while expanded ones are copied
 * into the map. The functions at the end strip quotes and write JSON string literals.
 */
#include "env_loader/env_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fs/fs.h"
#include "global/fmt.h"
#include "global/output.h"

extern char** environ;

namespace qir::env_loader {

// ---------------------------------------------------------------------------
// Map

const Value* Map::get(std::string_view name) const {
  auto it = index_.find(name);
  // `index_` holds positions rather than pointers, so growth of `entries_` does not upset it. The
  // returned pointer, however, is into the vector: a later `put` of a new name may invalidate it.
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

void Map::put(std::string_view name, Value value) {
  auto it = index_.find(name);
  if (it != index_.end()) {
    // A replaced variable keeps its first position and its first name view; only the value
    // changes.
    entries_[it->second].second = value;
    return;
  }
  index_.emplace(name, entries_.size());
  entries_.emplace_back(name, value);
}

bool Map::putIfAbsent(std::string_view name, Value value) {
  if (contains(name)) return false;
  put(name, value);
  return true;
}

std::string_view Map::own(std::string_view text) {
  // A deque does not move its elements when it grows at the end, so views handed out earlier stay
  // valid. In a vector, short strings held inside the string object would move with it.
  owned_.emplace_back(text);
  return owned_.back();
}

// ---------------------------------------------------------------------------
// Lexer

namespace {

constexpr bool isNameChar(int32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}
constexpr bool isLineEnd(int32_t c) { return c == '\n' || c == '\r' || c == '\f'; }
// A NUL byte counts as the end of the text, as -1 does.
constexpr bool isEnd(int32_t c) { return c == -1 || c == 0; }
// Narrower than `isNameChar`: there is no '.', so in `$A.b` the reference is `A` and `.b` stays
// text.
constexpr bool isRefChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

/// `text` without its trailing blanks (spaces only).
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}
/// `text` without its trailing blanks and line ends.
std::string_view trimBlanksAndLineEnds(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || isLineEnd(static_cast<unsigned char>(text.back()))))
    text.remove_suffix(1);
  return text;
}

}  // namespace

// Leaves the current code point in the bytes from `start_` up to `end_`. At the end of the text
// both offsets equal its size, so slices ending at `start_` also work there.
void Lexer::step() {
  start_ = end_;
  if (end_ >= contents_.size()) {
    cp_ = -1;
    return;
  }
  auto at = [&](size_t i) { return static_cast<unsigned char>(contents_[i]); };
  unsigned char lead = at(end_);
  if (lead < 0x80) {
    cp_ = lead;
    end_ += 1;
    return;
  }
  size_t width = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  // A byte that does not begin valid UTF-8 is one opaque character: it
  // neither ends the text nor swallows the bytes after it.
  auto opaque = [&] {
    cp_ = kOpaque;
    end_ += 1;
  };
  if (width == 0 || end_ + width > contents_.size()) return opaque();
  // The lead byte gives its low bits and each later byte six more: C3 A9 starts with 3, then (3 <<
  // 6) | 0x29 is 0xE9.
  int32_t c = width == 2 ? (lead & 0x1F) : width == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (size_t i = 1; i < width; ++i) {
    unsigned char b = at(end_ + i);
    if ((b & 0xC0) != 0x80) return opaque();
    c = (c << 6) | (b & 0x3F);
  }
  // Smallest code point for each width. A longer encoding than needed is refused: C0 80 decodes to
  // 0, below 0x80, so C0 becomes one opaque character. Surrogates and values above 0x10FFFF are
  // refused too.
  static constexpr int32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[width] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return opaque();
  cp_ = c;
  end_ += width;
}

// Only a line feed or the real end of the text stops a comment; a NUL byte or a lone carriage
// return inside it is passed over.
void Lexer::skipComment() {
  // A comment runs through the next line feed.
  while (cp_ != -1 && cp_ != '\n') step();
  if (cp_ == '\n') step();
}

std::optional<EnvPair> Lexer::next() {
  if (!started_) {
    started_ = true;
    step();
  }
  for (;;) {
    if (isEnd(cp_)) return std::nullopt;
    if (cp_ == '#') {
      skipComment();
      continue;
    }
    // Blanks, stray line ends and other characters that cannot start a name are dropped one at a
    // time until a name or a comment begins.
    if (!isNameChar(cp_)) {
      step();
      continue;
    }
    size_t name_start = start_;
    while (!isEnd(cp_) && cp_ != '=' && !isLineEnd(cp_)) step();
    // Only the first character was checked against `isNameChar`; the name is everything up to '=',
    // inner blanks included, less its trailing spaces.
    std::string_view name = trimBlanks(contents_.substr(name_start, start_ - name_start));
    if (cp_ == '=') {
      step();
      return readValue(name);
    }
    // A line without '=' defines nothing.
    if (isLineEnd(cp_)) {
      step();
      continue;
    }
    return EnvPair{name, std::string_view(), false, 0};
  }
}

std::optional<EnvPair> Lexer::readValue(std::string_view name) {
  while (cp_ == ' ') step();
  if (isLineEnd(cp_)) {
    // Consuming the line end here leaves the lexer at the next line. Of a CR LF pair only the CR
    // is taken; `next` skips the LF.
    step();
    return EnvPair{name, std::string_view(), false, 0};
  }
  if (isEnd(cp_)) return EnvPair{name, std::string_view(), false, 0};

  has_nested_value_ = false;
  // Taken before the opening quote is stepped over, so the text of a quoted value includes its
  // quotes.
  const size_t value_start = start_;
  const int32_t quote = (cp_ == '"' || cp_ == '\'') ? cp_ : 0;
  auto pair = [&](std::string_view text) {
    return EnvPair{name, text, has_nested_value_, static_cast<char>(quote)};
  };
  auto upTo = [&](size_t end) { return contents_.substr(value_start, end - value_start); };

  if (quote) {
    step();
  } else if (cp_ == '#') {
    // A '#' that begins an unquoted value is its first character.
    step();
  }
  for (;;) {
    if (isEnd(cp_)) {
      std::string_view text = upTo(start_);
      // The text ended before a closing quote, or the value was unquoted. A double-quoted value
      // may span lines, so line ends are trimmed from it as well.
      return pair(quote == '"' ? trimBlanksAndLineEnds(text) : trimBlanks(text));
    }
    if (cp_ == '\\') {
      step();
      // An escaped '$' is passed over so that it does not mark the value for expansion: `A=\$5` is
      // stored as it stands, backslash included.
      if (cp_ == '$') {
        step();
      } else if (cp_ == '\r') {
        step();
        if (cp_ == '\n') step();
      }
      continue;
    }
    if (cp_ == '$') {
      has_nested_value_ = true;
      step();
      continue;
    }
    if (quote) {
      // Inside quotes '#' is an ordinary character.
      if (cp_ == quote) {
        // Stepping first puts `start_` behind the closing quote, so the slice includes it.
        step();
        return pair(upTo(start_));
      }
      // A single-quoted value cannot span lines. It ends here without a closing quote, which
      // `unquotedValue` allows for.
      if (quote == '\'' && isLineEnd(cp_)) {
        std::string_view text = upTo(start_);
        step();
        return pair(text);
      }
      step();
      continue;
    }
    // No blank is needed before the '#': `A=b#c` gives `b`.
    if (cp_ == '#') {
      std::string_view text = trimBlanks(upTo(start_));
      skipComment();
      return pair(text);
    }
    if (isLineEnd(cp_)) {
      std::string_view text = trimBlanks(upTo(start_));
      step();
      return pair(text);
    }
    if (cp_ == 0x08) {
      step();
      return pair(upTo(start_));
    }
    step();
  }
}

void Lexer::eatNestedValue(const Map& map, FixedBufferWriter& out, std::string_view value) {
  // The writer keeps what fits and drops the rest; a cut result is kept.
  auto write = [&](std::string_view s) { (void)out.writeAll(s); };
  // `last` marks the start of text not yet written. With B stored as `'x'`, the value `a$B c`
  // writes `a`, then `x`, then ` c`. Inserted text is not scanned again, so a '$' in it stays.
  size_t last = 0;
  size_t i = 0;
  while (i < value.size()) {
    char c = value[i];
    if (c == '\\') {
      // May step past the end when the backslash is the last byte; `last` is untouched, so the
      // final write still includes it.
      i += 2;
      continue;
    }
    if (c != '$') {
      ++i;
      continue;
    }
    write(value.substr(last, i - last));
    size_t name_start = i + 1;
    size_t name_end = name_start;
    while (name_end < value.size() && isRefChar(value[name_end])) ++name_end;
    // A quoted value stands for its text without the quotes.
    if (const Value* v = map.get(value.substr(name_start, name_end - name_start)); v && !v->text.empty())
      write(unquotedValue(*v));
    last = i = name_end;
  }
  if (last < value.size()) write(value.substr(last));
}

// ---------------------------------------------------------------------------
// Parser

namespace {
// Reused for each expanded pair on the thread, so a result must be copied with `own` before the
// next expansion.
thread_local char nested_value_buffer[kNestedValueBufferSize];
}

void Parser::parse(std::string_view contents, Map& map) {
  Lexer lexer(contents);
  while (auto pair = lexer.next()) {
    // References see the map as it is now: the process environment if loaded, earlier files and
    // earlier lines, but not later ones.
    if (pair->needs_expansion) {
      FixedBufferWriter out(nested_value_buffer, kNestedValueBufferSize);
      Lexer::eatNestedValue(map, out, pair->value);
      // An expansion that comes out empty stores nothing, which leaves the name free for a later
      // line or file. A plain empty value is stored and does take the name.
      if (out.size() == 0 || map.contains(pair->name)) continue;
      map.put(pair->name, Value{map.own(out.written()), pair->quote});
    } else {
      map.putIfAbsent(pair->name, Value{pair->value, pair->quote});
    }
  }
}

// ---------------------------------------------------------------------------
// Loader

void Loader::loadProcess(char** envp) {
  if (did_load_process) return;
  if (!envp) envp = environ;
  // Entries are copied: the environment may change after loading.
  for (char** e = envp; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    // Skips entries without '=' and entries with an empty name. Splitting at the first '=' turns
    // `A=b=c` into `A` and `b=c`.
    if (eq == std::string_view::npos || eq == 0) continue;
    // Quote 0 makes `unquotedValue` return the text untouched, even if the variable's value
    // happens to begin with a quote.
    map.put(map.own(entry.substr(0, eq)), Value{map.own(entry.substr(eq + 1)), 0});
  }
  did_load_process = true;
}

namespace {

int64_t wallClockNs() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

/// Reads the whole of `fd` into a new zero-terminated buffer.
Result<std::unique_ptr<char[]>> readAll(int fd, size_t* len) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errorFromErrno(errno);
  // Anything but a regular file is reported as `IsDir`, the one read error `loadFiles` skips over.
  if (!S_ISREG(st.st_mode)) return Error::IsDir;
  size_t size = static_cast<size_t>(st.st_size);
  std::unique_ptr<char[]> buf(new (std::nothrow) char[size + 1]);
  if (!buf) return Error::OutOfMemory;
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buf.get() + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errorFromErrno(errno);
    }
    // The file became shorter after `fstat`; what was read is kept. A file that grew is read only
    // up to the measured size.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  buf[got] = 0;
  *len = got;
  return buf;
}

}  // namespace

Result<void> Loader::loadFiles(fs::RealFS& rfs, const fs::DirEntry& dir, DotEnvKind kind) {
  // Highest precedence first, because the parser keeps the first value stored for a name.
  const FileIndex order[3] = {kLocal, kind == DotEnvKind::production ? kProduction : kDevelopment, kEnv};
  for (FileIndex which : order) {
    std::string_view file = kFileNames[which];
    // A file already handled is not parsed again by a later call.
    if (loaded[which]) continue;
    if (!dir.get(file)) continue;
    // The file is opened in the listed directory, which need not be the
    // process's working directory.
    int fd;
    if (dir.fd != fs::kNoFd) {
      fd = ::openat(dir.fd, std::string(file).c_str(), O_RDONLY | O_CLOEXEC);
    } else {
      std::string path(dir.dir);
      if (path.empty() || path.back() != '/') path += '/';
      path += file;
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
      int err = errno;
      // The listing named the file but it is gone. It counts as tried, so it still appears in the
      // report line.
      if (err == ENOENT) {
        loaded[which] = true;
        continue;
      }
      return errorFromErrno(err);
    }
    fs::raiseMaxFd(fd);
    size_t len = 0;
    auto contents = readAll(fd, &len);
    ::close(fd);  // nothing reads the file again
    (void)rfs;
    // A directory (or device) of that name is no settings file: skipped, so
    // that it cannot stop the build.
    if (!contents.ok() && contents.error() == Error::IsDir) continue;
    if (!contents.ok()) return contents.error();
    // Set before the length check, so an empty file is reported too.
    loaded[which] = true;
    if (len == 0) continue;
    // The buffer must be stored before parsing, since the map keeps views into it. Growth of
    // `sources_` moves only the pointers, not the buffers.
    sources_.push_back(std::move(*contents));
    Parser::parse(std::string_view(sources_.back().get(), len), map);
  }
  return success();
}

Result<void> Loader::load(fs::RealFS& rfs, const fs::DirEntry& dir, DotEnvKind kind) {
  int64_t start = wallClockNs();
  // A failed read returns here, before any report line; variables from files read earlier stay in
  // the map.
  QIR_TRY_VOID(loadFiles(rfs, dir, kind));
  printLoaded(start);
  return success();
}

Result<void> Loader::loadAll(fs::FileSystem& fs, DotEnvKind kind) {
  // Must come before the files: its values then win over theirs, and `$NAME` references can find
  // them.
  loadProcess();
  std::string_view dir = fs.top_level_dir;
  // The listing cache keys directories without their trailing '/'.
  if (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  auto listing = fs.fs.readDirectory(dir);
  // Either the lookup itself or the listing it returns may have failed; both mean no files, not an
  // error.
  if (!listing.ok() || !(*listing)->ok()) return success();
  return load(fs.fs, *(*listing)->entries, kind);
}

void Loader::writeLoaded(Writer& w, double elapsed_ms, bool colors) const {
  // Counted ahead so that the loop knows the last name, which gets no comma. With no file tried
  // nothing is written, and `printLoaded` then stays silent.
  size_t count = 0;
  for (bool b : loaded) count += b;
  if (count == 0) return;
  (void)format(w, prettyFmt("<r><d>[<b>{d:>.2}ms<r><d>]<r>", colors), elapsed_ms);
  (void)w.writeAll(colors ? " \x1b[2m" : " ");
  size_t written = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (!loaded[i]) continue;
    ++written;
    (void)w.writeByte('"');
    (void)w.writeAll(kFileNames[i]);
    (void)w.writeAll(written < count ? "\", " : "\"");
  }
  (void)w.writeAll(colors ? "\x1b[0m\n" : "\n");
}

void Loader::printLoaded(int64_t start_ns) const {
  // Nanoseconds to milliseconds: 520000 becomes 0.52.
  double ms = static_cast<double>(wallClockNs() - start_ns) / 1e6;
  StringWriter line;
  writeLoaded(line, ms, Output::colors());
  if (line.str().empty()) return;
  Output::flush();
  (void)Output::stderrDirect().writeAll(line.str());
  Output::flush();
}

// ---------------------------------------------------------------------------
// Defines

std::string jsonStringLiteral(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char ch : text) {
    // Where `char` is signed, bytes from 0x80 up would be negative and pass the `< 0x20` test;
    // unsigned, they reach the output unchanged.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string_view unquotedValue(const Value& value) {
  std::string_view t = value.text;
  if (value.quote == 0 || t.empty() || t.front() != value.quote) return t;
  t.remove_prefix(1);
  // The closing quote may be missing, after an unterminated value or an expansion cut at the
  // buffer size: `'ab` gives `ab`. The empty check covers a text that was a single quote
  // character.
  if (!t.empty() && t.back() == value.quote) t.remove_suffix(1);
  return t;
}

}  // namespace qir::env_loader
