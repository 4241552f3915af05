/*
 * Opens or creates the output directory and builds the records that describe a build's outputs.
 * openOutputDir wraps tryOpenOutputDir and turns its failure into a printed message and the end of
 * the process, so code that must survive a failure calls the inner one. The record builders use
 * the one path they are given as both input and output path.
 */
#include "options/output_file.h"

#include "global/output.h"
#include "global/panic.h"
#include "platform/files.h"

namespace qir::options {

std::variant<int, OutputDirFailure> tryOpenOutputDir(std::string_view path) {
  // Both cases count as a mkdir failure, so openOutputDir prints the mkdir message although no
  // system call was made.
  if (path.size() > 1023 || path.find('\0') != std::string_view::npos) return OutputDirFailure{true, Error::NameTooLong};
  if (auto fd = platform::openDirAt(platform::kNoFd, path); fd.ok()) return *fd;
  // Whatever made the open fail leads here, so a path that names a regular file ends as a mkdir
  // error.
  if (auto made = platform::makeDirectory(path); !made.ok()) return OutputDirFailure{true, made.error()};
  auto fd = platform::openDirAt(platform::kNoFd, path);
  if (!fd.ok()) return OutputDirFailure{false, fd.error()};
  return *fd;
}

int openOutputDir(std::string_view path) {
  auto r = tryOpenOutputDir(path);
  if (auto* fd = std::get_if<int>(&r)) return *fd;
  const auto& f = std::get<OutputDirFailure>(r);
  Output::flush();
  if (f.mkdir_failed)
    Output::printError<"error: Unable to mkdir \"{s}\": \"{s}\"\n">(path, errorName(f.error));
  else
    Output::printError<"error: Unable to open \"{s}\": \"{s}\"\n">(path, errorName(f.error));
  Global::crash();
}

OutputFile OutputFile::initBuf(std::string buffer, std::string_view path, Loader loader) {
  OutputFile f;
  f.loader = loader;
  f.input = fs::Path(path);
  f.path = fs::Path(path);
  // The size must be read before the buffer is moved from below.
  f.size = buffer.size();
  f.value.kind = OutputFileContents::Kind::buffer;
  f.value.buffer = std::move(buffer);
  return f;
}

OutputFile OutputFile::initFile(int fd, std::string_view path, uint64_t size) {
  OutputFile f;
  f.loader = Loader::file;
  f.input = fs::Path(path);
  f.path = fs::Path(path);
  f.size = size;
  f.value.kind = OutputFileContents::Kind::copy;
  f.value.file = FileOperation{path, fd, 0, false, false, false, true};
  return f;
}

Result<TransformResult> TransformResult::init(std::string_view base_dir, std::vector<OutputFile> output_files,
                                              const logger::Log& log) {
  TransformResult r;
  r.errors.reserve(log.errors);
  r.warnings.reserve(log.warnings);
  for (const logger::Msg& m : log.msgs) {
    if (m.kind == logger::MsgKind::err)
      r.errors.push_back(m);
    else if (m.kind == logger::MsgKind::warn)
      r.warnings.push_back(m);
  }
  r.output_files = std::move(output_files);
  r.base_dir = std::string(base_dir);
  // Descriptor 0 is valid, so -1 marks that no directory is open yet.
  r.root_dir = -1;
  return r;
}

}  // namespace qir::options
