#pragma once
// Writing the answer for a file or a buffer: entity tags and 304 answers,
// 204 for empty contents, 200 with the bytes (files go from the file to the
// socket in the kernel), HEAD and OPTIONS without a body.

#include "global/error.h"
#include "http/mime_type.h"
#include "http/request.h"
#include "http/response.h"
#include "options/output_file.h"
#include "watcher/watcher.h"

namespace qir::http {

struct ServeResult {
  options::OutputFile file;
  MimeType mime_type;
};

/// Answers `request` with `result` (an open file, or a buffer) in
/// `response`, which takes the file's descriptor over; a watched file goes
/// to `watcher` (started on first use), by its path.
void renderServeResult(const Request& request, Response& response, ServeResult& result, watcher::Watcher* watcher);

/// The weak entity tag of an open file: "W/" and the Wyhash (seed 1) of its
/// path, size and modification time in upper-case hexadecimal.
std::string weakEtagFor(std::string_view path, uint64_t size, std::optional<__int128> mtime);

}  // namespace qir::http
