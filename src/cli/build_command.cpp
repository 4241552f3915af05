#include "cli/build_command.h"

#include <limits.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cli/transformer.h"
#include "fs/fs.h"
#include "fs/resolve_path.h"
#include "global/output.h"
#include "global/writer.h"
#include "js_ast/store.h"
#include "logger/logger.h"
#include "options/defines.h"
#include "options/jsx.h"
#include "options/loader.h"
#include "options/output_file.h"
#include "platform/time.h"

namespace qir::cli {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string_view BuildCommand::commonDirectory(std::span<const std::string_view> paths) {
  if (paths.empty()) return {};
  if (paths.size() == 1) return paths.front();

  size_t shortest = paths.front().size();
  for (std::string_view p : paths) shortest = std::min(shortest, p.size());
  if (shortest == 0) return "/";

  size_t stop = 0;
  size_t last_separator = std::string_view::npos;
  for (; stop < shortest; ++stop) {
    char c = paths.front()[stop];
    bool same = std::all_of(paths.begin(), paths.end(), [&](std::string_view p) { return p[stop] == c; });
    if (!same) break;
    if (isSeparator(c)) last_separator = stop;
  }
  if (stop == 0) return "/";

  // The walk ran into the end of one path, and another goes on with a
  // separator right there: the shorter path is the directory itself.
  for (std::string_view p : paths) {
    if (p.size() > stop + 1 && isSeparator(p[stop])) return p.substr(0, stop + 1);
  }
  if (last_separator == std::string_view::npos) return {};
  return paths.front().substr(0, last_separator + 1);
}

std::string BuildCommand::kilobytes(uint64_t bytes) {
  // Hundredths of a kilobyte, half up, in exact integers.
  uint64_t hundredths = bytes / 10 + (bytes % 10 >= 5 ? 1 : 0);
  std::string out = std::to_string(hundredths / 100);
  out += '.';
  uint64_t frac = hundredths % 100;
  out += static_cast<char>('0' + frac / 10);
  out += static_cast<char>('0' + frac % 10);
  return out;
}

std::string BuildCommand::listingLine(std::string_view listed, size_t width, uint64_t bytes) {
  std::string line = "\n  ";
  line += listed;
  size_t pad = width > listed.size() ? width - listed.size() : 0;
  line.append(pad + 2, ' ');
  line += kilobytes(bytes);
  line += " KB\n";
  return line;
}

namespace {

/// The process's current directory; empty when it cannot be read.
std::string processDirectory() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return {};
  return buf;
}

std::string realOr(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  free(real);
  return out;
}

/// Creates the parent directories of the absolute path `dir`, so that the
/// output directory itself can be made there.
void createParents(const std::string& dir) {
  for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
    std::string parent = dir.substr(0, slash);
    if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return;  // the open reports it
  }
}

/// Each error and then each warning, with its notes, to standard output.
Result<void> printMessages(const std::vector<logger::Msg>& errors, const std::vector<logger::Msg>& warnings) {
  for (const auto* list : {&errors, &warnings}) {
    for (const logger::Msg& msg : *list) {
      QIR_TRY_VOID(logger::writeFormatFd(msg.data, 1, msg.kind));
      for (const logger::Data& note : msg.notes) QIR_TRY_VOID(logger::writeFormatFd(note, 1, msg.kind));
      QIR_TRY_VOID(writeAllToFd(1, "\n"));
    }
  }
  return success();
}

/// The messages of a log, for a build that stops early.
void printLogMessages(const logger::Log& log) {
  std::vector<logger::Msg> errors, warnings;
  for (const logger::Msg& msg : log.msgs) {
    if (msg.kind == logger::MsgKind::err) errors.push_back(msg);
    if (msg.kind == logger::MsgKind::warn) warnings.push_back(msg);
  }
  (void)printMessages(errors, warnings);
}

/// Transform mode: every entry point alone, without resolving imports.
Result<options::TransformResult> transformEach(Command::Context& ctx) {
  const api::TransformOptions& args = ctx.args;
  logger::Log& log = *ctx.log;
  js_ast::Store::create();

  options::Platform platform = options::platformFromApi(args.platform);
  bundler::Transformer transformer;
  transformer.log = &log;
  transformer.define =
      QIR_TRY(options::definesFromTransformOptions(log, args.define, false, platform, nullptr, nullptr));

  std::string process_dir = processDirectory();
  if (process_dir.empty()) return Error::FileNotFound;
  transformer.cwd = realOr(args.working_dir.value_or(process_dir));
  transformer.tsconfig_override = args.tsconfig_override;

  std::string output_dir;
  if (args.output_dir) {
    output_dir = std::string(QIR_TRY(resolve_path::joinAbsString(process_dir, std::string_view(*args.output_dir))));
  } else {
    output_dir = std::string(QIR_TRY(resolve_path::joinAbsString(process_dir, std::string_view("out"))));
  }

  std::vector<options::OutputFile> outputs;
  outputs.reserve(args.entry_points.size());
  transformer.out_extensions = options::outExtensions(platform);
  options::LoaderMap loaders = QIR_TRY(options::loadersFromTransformOptions(args.loaders));
  options::Pragma jsx;
  if (args.jsx) jsx = QIR_TRY(options::Pragma::fromApi(*args.jsx));

  // Inputs are read whole and closed right away, so the limit matters
  // only to the bundler; it is raised all the same.
  (void)fs::RealFS::adjustUlimit();

  bool to_directory = args.entry_points.size() > 1 || args.output_dir.has_value();
  if (to_directory) {
    createParents(output_dir);
    transformer.output_dir_fd = options::openOutputDir(output_dir);
    transformer.output_dir = realOr(output_dir);
    for (const std::string& entry : args.entry_points) {
      auto abs = resolve_path::joinAbsString(transformer.cwd, std::string_view(entry));
      if (!abs.ok()) continue;
      std::string path(*abs);
      struct stat st;
      if (::stat(path.c_str(), &st) == 0)
        transformer.inputs.push_back({{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}, path});
    }
  }

  for (const std::string& entry : args.entry_points) {
    QIR_TRY_VOID(transformer.processEntryPoint(entry, outputs, false, loaders, jsx));
  }
  return options::TransformResult::init(output_dir, std::move(outputs), log);
}

/// Writes what still needs writing and lists every output with its size.
Result<void> writeAndList(options::TransformResult& result) {
  std::vector<std::string_view> inputs;
  inputs.reserve(result.output_files.size());
  for (const options::OutputFile& f : result.output_files) inputs.push_back(f.input.text);
  std::string_view common = BuildCommand::commonDirectory(inputs);

  size_t width = 0;
  for (std::string_view input : inputs) {
    size_t longer = std::max(common.size(), input.size());
    width = std::max(width, longer + 2 - common.size());
  }

  // One write for the whole listing.
  std::string listing;
  for (options::OutputFile& f : result.output_files) {
    std::string listed;
    switch (f.value.kind) {
      case options::OutputFileContents::Kind::move:
      case options::OutputFileContents::Kind::copy:
        listed = std::string(f.value.file.pathname);
        break;
      case options::OutputFileContents::Kind::buffer: {
        // In-memory outputs come from the bundler, which is not part of
        // this build yet.
        (void)writeAllToFd(1, listing);
        return Error::NotImplemented;
      }
      case options::OutputFileContents::Kind::noop:
      case options::OutputFileContents::Kind::pending:
        listed = std::string(f.path.text);
        break;
    }
    listing += BuildCommand::listingLine(listed, width, f.size);
  }
  auto written = writeAllToFd(1, listing);
  if (!written.ok()) {
    Output::flush();
    return written.error();
  }
  return success();
}

}  // namespace

Result<void> BuildCommand::exec(Command::Context& ctx) {
  if (ctx.args.resolve != api::ResolveMode::disable) {
    // Bundle mode needs the bundler, which is not part of this build yet.
    return Error::NotImplemented;
  }
  auto transformed = transformEach(ctx);
  if (!transformed.ok()) {
    // The messages say where it went wrong; the error's name alone would not.
    printLogMessages(*ctx.log);
    return transformed.error();
  }
  options::TransformResult& result = *transformed;

  bool wrote = false;
  if (ctx.args.write.value_or(false)) {
    QIR_TRY_VOID(writeAndList(result));
    wrote = true;
  }
  QIR_TRY_VOID(printMessages(result.errors, result.warnings));

  __int128 elapsed = platform::wallClockNanos() - ctx.start_time;
  if (wrote && elapsed < 2000000000) {
    std::string line = "\nCompleted in " + std::to_string(static_cast<int64_t>(elapsed / 1000000)) + "ms";
    (void)writeAllToFd(1, line);
  }
  Output::flush();
  return success();
}

Result<void> DevCommand::exec(Command::Context& ctx) {
  (void)ctx;
  return Error::NotImplemented;
}

Result<void> BundleCommand::exec(Command::Context& ctx) {
  (void)ctx;
  return Error::NotImplemented;
}

}  // namespace qir::cli
