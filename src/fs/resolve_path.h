#pragma once
// Path arithmetic on text: absolute joins, normalisation and relative paths.
// Nothing here touches the file system. '/' is the only separator and every
// comparison is byte for byte. Results live in the caller's buffer or in a
// thread-local buffer that the next call of the same kind on the thread
// overwrites; a result that does not fit its buffer is NameTooLong, never a
// write past the end.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "global/error.h"

namespace qir::resolve_path {

/// Size of the thread-local buffers of the joins.
inline constexpr size_t kJoinBufferSize = 1024;
/// Size of the thread-local buffers of the relative-path computation.
inline constexpr size_t kRelativeBufferSize = 4096;

/// Drops empty and "." segments, lets ".." remove the segment before it (and
/// drops it when none is left). The result has no leading or trailing '/':
/// "" and "/" both give "".
Result<std::string_view> normalizeStringPosixBuf(std::string_view path, std::span<char> buf);

/// Like normalizeStringPosixBuf, but a ".." that finds nothing before it is
/// kept (once), and a trailing '/' of the input is kept when something
/// remains. For relative inputs.
Result<std::string_view> normalizeStringBuf(std::string_view path, std::span<char> buf);

/// Joins `parts` onto the absolute directory `cwd` and normalises: the last
/// part that begins with '/' starts the path afresh, empty parts are skipped.
/// The result is absolute ("/" at the least), a slice of `buf`. Inputs may
/// alias `buf`.
Result<std::string_view> joinAbsStringBuf(std::string_view cwd, std::span<char> buf,
                                          std::span<const std::string_view> parts);
inline Result<std::string_view> joinAbsStringBuf(std::string_view cwd, std::span<char> buf,
                                                 std::initializer_list<std::string_view> parts) {
  return joinAbsStringBuf(cwd, buf, std::span<const std::string_view>(parts.begin(), parts.size()));
}

/// joinAbsStringBuf into this thread's join buffer (kJoinBufferSize bytes).
Result<std::string_view> joinAbsString(std::string_view cwd, std::span<const std::string_view> parts);
inline Result<std::string_view> joinAbsString(std::string_view cwd, std::initializer_list<std::string_view> parts) {
  return joinAbsString(cwd, std::span<const std::string_view>(parts.begin(), parts.size()));
}
inline Result<std::string_view> joinAbsString(std::string_view cwd, std::string_view part) {
  return joinAbsString(cwd, {part});
}

/// The path from the directory `from` to `to`, both absolute ("src/a.js",
/// "../other/x.js", "" for equal paths); a trailing '/' of `to` is kept. A
/// ".." above the root stays at the root. The result lives in this thread's
/// relative buffers.
Result<std::string_view> relative(std::string_view from, std::string_view to);

/// `path` resolved against the absolute directory `base` into a new string:
/// absolute and normalised.
Result<std::string> resolveAlloc(std::string_view base, std::string_view path);

/// The working directory of the process, in a new string.
Result<std::string> currentWorkingDirectory();

}  // namespace qir::resolve_path
