// Path arithmetic: one-pass normalisation over the segments of one or more
// texts, written into a bounded buffer.

#include "fs/resolve_path.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qir::resolve_path {

namespace {

/// What a ".." does when nothing is left before it.
enum class DotDotAtStart : uint8_t {
  Drop,  ///< an absolute path: the parent of the root is the root
  Keep,  ///< a relative path: the first one stays, further ones are dropped
};

/// Appends normalised segments to a bounded buffer. The output never has a
/// leading or trailing '/'.
class Normalizer {
 public:
  Normalizer(char* out, size_t cap, DotDotAtStart mode) : out_(out), cap_(cap), mode_(mode) {}

  /// Feeds every segment of `text`.
  void feed(std::string_view text) {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); i++) {
      if (i == text.size() || text[i] == '/') {
        segment(text.substr(start, i - start));
        start = i + 1;
      }
    }
  }

  void segment(std::string_view seg) {
    if (seg.empty() || seg == ".") return;
    if (seg == "..") {
      if (len_ == 0) {
        if (mode_ == DotDotAtStart::Keep) put(seg);
        return;
      }
      // A kept leading ".." has nothing above it to remove.
      if (len_ == 2 && out_[0] == '.' && out_[1] == '.') return;
      size_t i = len_;
      while (i > 0 && out_[i - 1] != '/') i--;
      len_ = i > 0 ? i - 1 : 0;
      return;
    }
    put(seg);
  }

  /// Appends one '/' (for a kept trailing separator).
  void trailingSlash() {
    if (len_ == 0) return;
    if (len_ + 1 > cap_) {
      overflow_ = true;
      return;
    }
    out_[len_++] = '/';
  }

  bool overflow() const { return overflow_; }
  size_t size() const { return len_; }

 private:
  void put(std::string_view seg) {
    size_t need = seg.size() + (len_ ? 1 : 0);
    if (overflow_ || len_ + need > cap_) {
      overflow_ = true;
      return;
    }
    if (len_) out_[len_++] = '/';
    std::memcpy(out_ + len_, seg.data(), seg.size());
    len_ += seg.size();
  }

  char* out_;
  size_t cap_;
  size_t len_ = 0;
  bool overflow_ = false;
  DotDotAtStart mode_;
};

/// Scratch for results that are written elsewhere first, so that inputs may
/// alias the destination.
constexpr size_t kScratchSize = 4096;

thread_local char parser_join_input_buffer[kJoinBufferSize];
thread_local char relative_from_buf[kRelativeBufferSize];
thread_local char relative_to_buf[kRelativeBufferSize];
thread_local char relative_to_common_path_buf[kRelativeBufferSize];

Result<std::string_view> normalizeInto(std::string_view path, std::span<char> buf, DotDotAtStart mode,
                                       bool keepTrailing) {
  // Intermediate text may be longer than the result; only the result has
  // to fit the destination.
  char scratch[kScratchSize];
  Normalizer n(scratch, kScratchSize, mode);
  n.feed(path);
  if (keepTrailing && !path.empty() && path.back() == '/') n.trailingSlash();
  if (n.overflow() || n.size() > buf.size()) return Error::NameTooLong;
  std::memmove(buf.data(), scratch, n.size());
  return std::string_view(buf.data(), n.size());
}

}  // namespace

Result<std::string_view> normalizeStringPosixBuf(std::string_view path, std::span<char> buf) {
  return normalizeInto(path, buf, DotDotAtStart::Drop, false);
}

Result<std::string_view> normalizeStringBuf(std::string_view path, std::span<char> buf) {
  return normalizeInto(path, buf, DotDotAtStart::Keep, true);
}

Result<std::string_view> joinAbsStringBuf(std::string_view cwd, std::span<char> buf,
                                          std::span<const std::string_view> parts) {
  if (buf.empty()) return Error::NameTooLong;
  size_t first = 0;
  std::string_view base = cwd;
  for (size_t i = 0; i < parts.size(); i++) {
    if (!parts[i].empty() && parts[i][0] == '/') {
      base = parts[i];
      first = i + 1;
    }
  }
  char scratch[kScratchSize];
  // Byte 0 is the leading '/'; the normalised text follows it.
  Normalizer n(scratch + 1, kScratchSize - 1, DotDotAtStart::Drop);
  n.feed(base);
  for (size_t i = first; i < parts.size(); i++) n.feed(parts[i]);
  if (n.overflow() || n.size() + 1 > buf.size()) return Error::NameTooLong;
  scratch[0] = '/';
  std::memmove(buf.data(), scratch, n.size() + 1);
  return std::string_view(buf.data(), n.size() + 1);
}

Result<std::string_view> joinAbsString(std::string_view cwd, std::span<const std::string_view> parts) {
  return joinAbsStringBuf(cwd, parser_join_input_buffer, parts);
}

Result<std::string_view> relative(std::string_view from, std::string_view to) {
  // Both are absolute: a ".." above the root stays at the root.
  auto normalize = [](std::string_view p, std::span<char> buf) {
    return normalizeInto(p, buf, DotDotAtStart::Drop, true);
  };
  std::string_view f = QIR_TRY(normalize(from, relative_from_buf));
  std::string_view t = QIR_TRY(normalize(to, relative_to_buf));
  if (!f.empty() && f.back() == '/') f.remove_suffix(1);
  if (f.empty()) return t;

  // Walk the leading whole segments that both share; fi and ti end at the
  // first segment after them.
  size_t fi = 0, ti = 0;
  bool fromAllCommon = false;
  while (true) {
    size_t fe = f.find('/', fi);
    if (fe == std::string_view::npos) fe = f.size();
    size_t te = t.find('/', ti);
    if (te == std::string_view::npos) te = t.size();
    if (ti >= t.size() || f.substr(fi, fe - fi) != t.substr(ti, te - ti)) break;
    fi = fe + 1;
    ti = te + 1;
    if (fe == f.size()) {
      fromAllCommon = true;
      break;
    }
  }
  std::string_view rest = ti < t.size() ? t.substr(ti) : std::string_view();
  if (fromAllCommon) return rest;

  // One ".." for each segment of `from` beyond the common part.
  char* out = relative_to_common_path_buf;
  size_t len = 0;
  auto put = [&](std::string_view s) {
    if (len + s.size() > kRelativeBufferSize) return false;
    std::memcpy(out + len, s.data(), s.size());
    len += s.size();
    return true;
  };
  bool firstUp = true;
  for (size_t i = fi; i <= f.size(); i++) {
    if (i == f.size() || f[i] == '/') {
      if (!put(firstUp ? ".." : "/..")) return Error::NameTooLong;
      firstUp = false;
      if (i == f.size()) break;
    }
  }
  if (!rest.empty()) {
    if (!put("/") || !put(rest)) return Error::NameTooLong;
  }
  return std::string_view(out, len);
}

Result<std::string> resolveAlloc(std::string_view base, std::string_view path) {
  char buf[kScratchSize];
  std::string_view joined = QIR_TRY(joinAbsStringBuf(base, buf, {path}));
  return std::string(joined);
}

Result<std::string> currentWorkingDirectory() {
  char buf[kScratchSize];
  if (!::getcwd(buf, sizeof buf)) return errno == ERANGE ? Error::NameTooLong : errorFromErrno(errno);
  return std::string(buf);
}

}  // namespace qir::resolve_path
