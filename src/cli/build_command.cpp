#include "cli/build_command.h"

#include <algorithm>
#include <charconv>
#include <deque>

#include "bundler/bundler.h"
#include "bundler/output_module_type.h"
#include "bundler/transformer.h"
#include "fs/output_writer.h"
#include "global/output.h"
#include "global/writer.h"
#include "logger/logger.h"
#include "options/output_file.h"
#include "platform/files.h"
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

namespace {

/// `bytes` as BuildCommand::kilobytes writes it, added to `out` (no string
/// made for each line of a listing of thousands).
void appendKilobytes(std::string& out, uint64_t bytes) {
  // Hundredths of a kilobyte, half up, in exact integers.
  uint64_t hundredths = bytes / 10 + (bytes % 10 >= 5 ? 1 : 0);
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, hundredths / 100).ptr;
  out.append(digits, end);
  uint64_t frac = hundredths % 100;
  const char tail[3] = {'.', static_cast<char>('0' + frac / 10), static_cast<char>('0' + frac % 10)};
  out.append(tail, 3);
}

}  // namespace

std::string BuildCommand::kilobytes(uint64_t bytes) {
  std::string out;
  appendKilobytes(out, bytes);
  return out;
}

std::string BuildCommand::listingLine(std::string_view listed, size_t width, uint64_t bytes) {
  std::string line;
  appendListingLine(line, listed, width, bytes);
  return line;
}

void BuildCommand::appendListingLine(std::string& out, std::string_view listed, size_t width, uint64_t bytes) {
  out += "\n  ";
  out += listed;
  size_t pad = width > listed.size() ? width - listed.size() : 0;
  out.append(pad + 2, ' ');
  appendKilobytes(out, bytes);
  out += " KB\n";
}

namespace {

/// Whether the build's code goes to standard output: one entry point in
/// transform mode without an output directory.
bool codeGoesToStdout(const api::TransformOptions& args) {
  return args.resolve == api::ResolveMode::disable && args.entry_points.size() <= 1 && !args.output_dir;
}

/// The descriptor the build's messages go to: standard output, unless the
/// code goes there, which must hold nothing but code.
int messagesFd(const api::TransformOptions& args) { return codeGoesToStdout(args) ? 2 : 1; }

/// Each error and then each warning, with its notes, to `fd`.
Result<void> printMessages(const std::vector<logger::Msg>& errors, const std::vector<logger::Msg>& warnings, int fd) {
  for (const auto* list : {&errors, &warnings}) {
    for (const logger::Msg& msg : *list) {
      QIR_TRY_VOID(logger::writeFormatFd(msg.data, fd, msg.kind));
      for (const logger::Data& note : msg.notes) QIR_TRY_VOID(logger::writeFormatFd(note, fd, msg.kind));
      QIR_TRY_VOID(writeAllToFd(fd, "\n"));
    }
  }
  return success();
}

/// The errors and then the warnings of a log, each with its notes, to `fd`.
Result<void> printLogMessages(const logger::Log& log, int fd) {
  std::vector<logger::Msg> errors, warnings;
  for (const logger::Msg& msg : log.msgs) {
    if (msg.kind == logger::MsgKind::err) errors.push_back(msg);
    if (msg.kind == logger::MsgKind::warn) warnings.push_back(msg);
  }
  return printMessages(errors, warnings, fd);
}

/// One output of a listing: the input it came from, what is listed for it
/// and its size.
struct Listed {
  std::string_view input;
  std::string_view listed;
  uint64_t size = 0;
};

/// Lists the first `count` outputs with their sizes, in one write, in
/// columns set by all of them.
Result<void> writeListing(std::span<const Listed> outputs, size_t count) {
  std::vector<std::string_view> inputs;
  inputs.reserve(outputs.size());
  for (const Listed& out : outputs) inputs.push_back(out.input);
  std::string_view common = BuildCommand::commonDirectory(inputs);

  size_t width = 0;
  for (std::string_view input : inputs) {
    size_t longer = std::max(common.size(), input.size());
    width = std::max(width, longer + 2 - common.size());
  }

  // Made at about its size.
  std::string listing;
  listing.reserve(count * (width + 24));
  for (const Listed& out : outputs.first(count)) BuildCommand::appendListingLine(listing, out.listed, width, out.size);
  auto written = writeAllToFd(1, listing);
  if (!written.ok()) {
    Output::flush();
    return written.error();
  }
  return success();
}

/// Lists every output of a build with its size.
Result<void> writeAndList(const options::TransformResult& result) {
  std::vector<Listed> outputs;
  outputs.reserve(result.output_files.size());
  // In-memory outputs come from the bundler, which is not part of this
  // build yet: the listing stops before the first.
  std::optional<size_t> in_memory;
  for (const options::OutputFile& f : result.output_files) {
    std::string_view listed;
    switch (f.value.kind) {
      case options::OutputFileContents::Kind::move:
      case options::OutputFileContents::Kind::copy:
        listed = f.value.file.pathname;
        break;
      case options::OutputFileContents::Kind::buffer:
        if (!in_memory) in_memory = outputs.size();
        break;
      case options::OutputFileContents::Kind::noop:
      case options::OutputFileContents::Kind::pending:
        listed = f.path.text;
        break;
    }
    outputs.push_back(Listed{f.input.text, listed, f.size});
  }
  if (in_memory) {
    (void)writeListing(outputs, *in_memory);
    return Error::NotImplemented;
  }
  return writeListing(outputs, outputs.size());
}

/// One entry point without --outdir: standard output carries its code and
/// nothing else, so it must be a program that runs alone. Stylesheets and
/// assets it refers to are not written (standard error names each); a
/// module or the runtime it imports would be missing when it runs, so the
/// build prints no code and asks for --outdir instead.
Result<void> printCode(const options::TransformResult& result, const fs::OutputWriter& writer) {
  if (result.output_files.empty()) return success();
  const options::OutputFile& entry = result.output_files.front();
  std::string notes;
  std::vector<std::string_view> modules;
  for (const options::OutputFile& f : std::span(result.output_files).subspan(1)) {
    const bool moved = f.value.kind == options::OutputFileContents::Kind::move;
    std::string_view name = moved ? f.value.file.pathname : f.input.text;
    if (f.loader == options::Loader::file || f.loader == options::Loader::css) {
      notes += "note: \"";
      notes += name;
      notes += f.loader == options::Loader::file ? "\" is not copied: assets are written only with --outdir\n"
                                                 : "\" is not written: stylesheets are written only with --outdir\n";
      continue;
    }
    modules.push_back(name);
  }
  if (!modules.empty()) {
    // Named in build order, the first few: a package can bring hundreds.
    constexpr size_t kNamed = 8;
    std::string message = "error: \"";
    message += entry.value.kind == options::OutputFileContents::Kind::move ? entry.value.file.pathname : entry.input.text;
    message += "\" needs ";
    message += std::to_string(modules.size());
    message += modules.size() == 1 ? " more file" : " more files";
    message += " that standard output cannot carry (";
    for (size_t i = 0; i < modules.size() && i < kNamed; i++) {
      if (i > 0) message += ", ";
      message += "\"";
      message += modules[i];
      message += "\"";
    }
    if (modules.size() > kNamed) message += ", and " + std::to_string(modules.size() - kNamed) + " more";
    message += "): give --outdir to write the whole build\n";
    QIR_TRY_VOID(writeAllToFd(2, message));
    return Error::BuildFailed;
  }
  QIR_TRY_VOID(writeAllToFd(2, notes));
  if (entry.value.kind == options::OutputFileContents::Kind::move) {
    if (std::optional<std::string_view> code = writer.contentsOf(entry.value.file.pathname))
      QIR_TRY_VOID(writeAllToFd(1, *code));
  }
  return success();
}

/// How long the build resolved and parsed, in nanoseconds, straight to
/// standard error (dim in colour).
void printTracing(const bundler::Bundler& bundler) {
  Output::prettyError<"<r><d>\n---Tracing---\nResolve time:      {d}\nParsing time:      {d}\n---Tracing--\n\n<r>\n">(
      static_cast<int64_t>(bundler.session().resolver().elapsed + bundler.resolveTime()),
      static_cast<int64_t>(bundler.parseTime()));
}

/// Builds the entry points and every file they import into the output
/// directory, then lists what was written. Every file is tried; a build
/// with errors, or one that wrote nothing, fails.
Result<void> buildWithBundler(Command::Context& ctx) {
  // dev and bundle keep file contents and name copied assets by their
  // contents; lazy (also what an absent --resolve gives) does neither.
  const bool caches_files =
      ctx.args.resolve == api::ResolveMode::dev || ctx.args.resolve == api::ResolveMode::bundle;
  auto made = bundler::BuildSession::Setup::begin(*ctx.log, ctx.args, options::OptionsUse::build, caches_files);
  const int early_fd = ctx.args.write.value_or(false) ? 1 : 2;
  if (!made.ok()) {
    (void)printLogMessages(*ctx.log, early_fd);
    return made.error();
  }
  bundler::BuildSession::Setup& setup = *made;
  // A build reads none of the framework's define settings.
  if (auto configured = setup.configure({.framework_defines = false}); !configured.ok()) {
    (void)printLogMessages(*ctx.log, early_fd);
    return configured.error();
  }
  // The session and its bundler live as long as the process log, whose
  // messages point into the texts they keep: until the process ends, right
  // after the build. They are never destroyed: the end of the process takes
  // their memory back at once, while their destructors ran ~9 ms on one
  // thread for 7,570 files.
  struct Kept {
    std::unique_ptr<const bundler::BuildSession> session;
    std::unique_ptr<bundler::Bundler> bundler;
  };
  static auto* const kept = new std::deque<Kept>();
  Kept& build = kept->emplace_back();
  build.session = std::move(setup).finish();
  build.bundler = QIR_TRY(bundler::Bundler::make(*build.session, *ctx.log));
  const bundler::BuildSession* session = build.session.get();
  bundler::Bundler& bundler = *build.bundler;

  // The router's pages are the entry points when none is named, or when the
  // one named is the pages directory itself.
  std::vector<std::string> entry_points = ctx.args.entry_points;
  bool from_routes = false;
  if (session->options().routes.has_routes && session->router() &&
      (entry_points.empty() || session->routesFromEntryPoint())) {
    entry_points = QIR_TRY(session->router()->getEntryPoints());
    from_routes = true;
  }
  const std::optional<options::Framework>& framework = session->options().framework;
  const bool wrap_client_entry_points = from_routes && framework && !framework->client_entry_point.empty();

  // One entry point without --outdir: its code goes to standard output
  // and everything else to standard error. A router's pages are a tree of
  // files: they go to the output directory.
  const bool writes = ctx.args.write.value_or(false) || from_routes;
  const int messages_fd = writes ? 1 : 2;
  const std::string& output_dir = session->options().output_dir;
  const bool makes_output_dir = writes && !platform::statPath(output_dir).ok();
  std::unique_ptr<fs::OutputWriter> writer =
      writes ? std::make_unique<fs::OutputWriter>(options::openOutputDir(output_dir)) : fs::OutputWriter::inMemory();
  bundler.enqueueEntryPoints(entry_points);
  Result<void> processed = bundler.processResolveQueue(*writer, wrap_client_entry_points);
  printTracing(bundler);

  // The outputs appear only once the whole build succeeded; a failed build
  // leaves the output directory as it was, and prints no code.
  std::vector<options::OutputFile> outputs = bundler.takeOutputFiles();
  const bool built = processed.ok() && ctx.log->errors == 0 && !outputs.empty();
  const bool named = built && bundler.nameOutputs(*writer).ok();
  if (!built) bundler.dropOutputs(*writer);
  if (!named && makes_output_dir) (void)platform::removeEmptyDirectory(output_dir);
  if (named && writes) QIR_TRY_VOID(bundler::keepOutputsESModules(output_dir, bundler.resolver(), *ctx.log));
  auto result = options::TransformResult::init(output_dir, std::move(outputs), *ctx.log);
  if (!result.ok()) return result.error();
  if (named && writes) QIR_TRY_VOID(writeAndList(*result));
  Result<void> printed = named && !writes ? printCode(*result, *writer) : success();
  QIR_TRY_VOID(printMessages(result->errors, result->warnings, messages_fd));
  QIR_TRY_VOID(printed);
  QIR_TRY_VOID(processed);
  if (!named) {
    if (ctx.log->errors == 0) (void)writeAllToFd(messages_fd, "error: The build wrote no file\n");
    Output::flush();
    return Error::BuildFailed;
  }
  __int128 elapsed = platform::wallClockNanos() - ctx.start_time;
  if (writes && elapsed < 2000000000) {
    std::string line = "\nCompleted in " + std::to_string(static_cast<int64_t>(elapsed / 1000000)) + "ms";
    (void)writeAllToFd(1, line);
  }
  Output::flush();
  return success();
}

}  // namespace

Result<void> BuildCommand::exec(Command::Context& ctx) {
  if (ctx.args.resolve != api::ResolveMode::disable) return buildWithBundler(ctx);
  auto transformed = bundler::Transformer::transformEntryPoints(*ctx.log, ctx.args);
  if (!transformed.ok()) {
    // The messages say where it went wrong; the error's name alone would not.
    (void)printLogMessages(*ctx.log, messagesFd(ctx.args));
    return transformed.error();
  }

  bool wrote = false;
  if (ctx.args.write.value_or(false)) {
    std::vector<Listed> outputs;
    outputs.reserve(transformed->size());
    for (const bundler::Transformer::Made& made : *transformed) outputs.push_back(Listed{made.input, made.path, made.size});
    QIR_TRY_VOID(writeListing(outputs, outputs.size()));
    wrote = true;
  }
  QIR_TRY_VOID(printLogMessages(*ctx.log, messagesFd(ctx.args)));

  __int128 elapsed = platform::wallClockNanos() - ctx.start_time;
  if (wrote && elapsed < 2000000000) {
    std::string line = "\nCompleted in " + std::to_string(static_cast<int64_t>(elapsed / 1000000)) + "ms";
    (void)writeAllToFd(1, line);
  }
  Output::flush();
  return success();
}

}  // namespace qir::cli
