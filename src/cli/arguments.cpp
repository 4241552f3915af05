#include "cli/arguments.h"

#include <charconv>
#include <utility>

#include "fs/resolve_path.h"
#include "global/output.h"
#include "global/writer.h"
#include "platform/files.h"

namespace qir::cli {

namespace {

std::string copy(std::string_view v) { return std::string(v); }

std::vector<std::string> copyList(const std::vector<std::string_view>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (std::string_view v : list) out.emplace_back(v);
  return out;
}

/// The process's current directory; empty when it cannot be read.
std::string currentDirectory() {
  auto cwd = resolve_path::currentWorkingDirectory();
  return cwd.ok() ? std::move(*cwd) : std::string();
}

/// `dir` joined with `name`, normalised and passed through realpath; absent
/// when the joined path does not fit 1023 bytes or realpath fails.
std::optional<std::string> defaultBundleFile(std::string_view dir, std::string_view name) {
  char buf[1023];
  auto joined = resolve_path::joinAbsStringBuf(dir, std::span<char>(buf, sizeof buf), {name});
  if (!joined.ok() || joined->size() >= sizeof buf) return std::nullopt;
  char real[platform::kMaxPathBytes];
  auto resolved = platform::realPath(*joined, real);
  if (!resolved.ok()) return std::nullopt;
  return std::string(*resolved);
}

Error writeDiagnostic(int fd, const clap::Diagnostic& diag, Error e) {
  // A failed write of the message itself is what the caller gets back.
  auto written = diag.report(fd, e);
  return written.ok() ? e : written.error();
}

bool endsProcess(const Arguments::Handled& h) { return h.end == Arguments::End::exit; }

Arguments::Handled exitWith(int status) {
  Arguments::Handled h;
  h.end = Arguments::End::exit;
  h.exit_status = status;
  return h;
}

/// The value of `name` in a table of the names an option takes.
template <class Value, size_t N>
std::optional<Value> named(const std::pair<std::string_view, Value> (&names)[N], std::string_view name) {
  for (const auto& [text, value] : names) {
    if (text == name) return value;
  }
  return std::nullopt;
}

constexpr std::pair<std::string_view, api::ResolveMode> kResolveModes[] = {
    {"disable", api::ResolveMode::disable},
    {"lazy", api::ResolveMode::lazy},
    {"dev", api::ResolveMode::dev},
    {"bundle", api::ResolveMode::bundle},
};
constexpr std::pair<std::string_view, api::Platform> kPlatforms[] = {
    {"browser", api::Platform::browser},
    {"node", api::Platform::node},
};
// The listing names "classic"; "fallback" is its older name.
constexpr std::pair<std::string_view, api::JsxRuntime> kJsxRuntimes[] = {
    {"automatic", api::JsxRuntime::automatic},
    {"classic", api::JsxRuntime::classic},
    {"fallback", api::JsxRuntime::classic},
};

}  // namespace

Result<api::Loader> Arguments::loader_resolver(std::string_view value) {
  auto loader = api::loaderFromName(value);
  if (!loader) return Error::InvalidLoader;
  return *loader;
}

namespace {

/// What a pair of `option` that has no separator should have looked like.
std::string missingSeparatorText(std::span<const std::string_view> texts, std::string_view option,
                                 std::string_view form) {
  for (std::string_view text : texts) {
    if (text.find_first_of(":=") != std::string_view::npos) continue;
    std::string line(option);
    line += " \"";
    line += text;
    line += "\" has no \":\" or \"=\": it takes ";
    line += form;
    line += "\n";
    return line;
  }
  return {};
}

}  // namespace

Result<api::StringMap> Arguments::resolveDefines(std::span<const std::string_view> texts, int err_fd) {
  auto list = DefineColonList::resolve(texts);
  if (!list.ok()) {
    if (list.error() == Error::InvalidSeparator && err_fd >= 0)
      (void)writeAllToFd(err_fd, missingSeparatorText(texts, "--define", "NAME:VALUE (or NAME=VALUE)"));
    return list.error();
  }
  return api::StringMap{std::move(list->keys), std::move(list->values)};
}

Result<api::LoaderMap> Arguments::resolveLoaders(std::span<const std::string_view> texts, int err_fd) {
  auto list = LoaderColonList::resolve(texts);
  if (!list.ok()) {
    if (err_fd >= 0 && list.error() == Error::InvalidLoader) (void)writeAllToFd(err_fd, invalidLoaderText(texts));
    if (err_fd >= 0 && list.error() == Error::InvalidSeparator)
      (void)writeAllToFd(err_fd, missingSeparatorText(texts, "--loader", ".EXT:LOADER (for example .txt:file)"));
    return list.error();
  }
  // The key is matched against a file's extension, which starts with its
  // dot: "txt:json" or ":json" would name no file and do nothing.
  for (std::string_view text : texts) {
    std::string_view ext = text.substr(0, text.find_first_of(":="));
    if (ext.size() >= 2 && ext.front() == '.') continue;
    if (err_fd >= 0) {
      std::string line = "--loader \"" + std::string(text) +
                         "\": its extension starts with a dot and names one (for example .txt:file)\n";
      (void)writeAllToFd(err_fd, line);
    }
    return Error::InvalidArgument;
  }
  return api::LoaderMap{std::move(list->keys), std::move(list->values)};
}

std::string Arguments::invalidLoaderText(std::span<const std::string_view> texts) {
  for (std::string_view text : texts) {
    size_t sep = text.find_first_of(":=");
    if (sep == std::string_view::npos) continue;
    std::string_view name = text.substr(sep + 1);
    if (api::loaderFromName(name)) continue;
    std::string line = "--loader \"";
    line += text;
    line += "\": \"";
    line += name;
    line += "\" is no loader; the loaders are jsx, js, ts, tsx, json, css and file\n";
    return line;
  }
  return {};
}

Result<std::string> Arguments::readFile(std::string_view cwd, std::string_view path) {
  char buf[resolve_path::kJoinBufferSize + 1];
  auto resolved = resolve_path::joinAbsStringBuf(cwd, std::span<char>(buf, sizeof buf), {path});
  if (!resolved.ok()) return resolved.error();
  if (resolved->size() >= resolve_path::kJoinBufferSize) return Error::NameTooLong;
  return platform::readWholeFile(*resolved);
}

std::string Arguments::fileReadErrorText(Error e, std::string_view path, std::string_view field) {
  std::string text = "Error reading file \"";
  text += path;
  text += "\" for ";
  text += field;
  text += ": ";
  text += errorName(e);
  return text;
}

void Arguments::fileReadError(Error e, int fd, std::string_view path, std::string_view field) {
  (void)writeAllToFd(fd, fileReadErrorText(e, path, field));
  Output::flush();
  std::exit(1);
}

class Arguments::Reader {
 public:
  Reader(Command::Tag cmd, const clap::ParsedArgs& args, int err_fd) : cmd_(cmd), args_(args), err_fd_(err_fd) {}

  /// The steps in the order their refusals and ends come: what ends the run
  /// is seen before what needs more than the arguments.
  Result<Handled> read() && {
    QIR_TRY_VOID(readSummary());
    QIR_TRY_VOID(refuseOptionsWithoutEffect());
    QIR_TRY_VOID(settleWorkingDirectory());
    QIR_TRY_VOID(readPairLists());
    if (auto end = QIR_TRY(readTsconfigOverride())) return std::move(*end);
    if (auto end = showHelpWhenAsked()) return std::move(*end);
    QIR_TRY_VOID(readEntryPointsAndOutput());
    findBundleFiles();
    if (auto end = readScriptMemory()) return std::move(*end);
    if (auto end = readScriptTime()) return std::move(*end);
    readPublicFolder();
    if (auto end = QIR_TRY(readResolveMode())) return std::move(*end);
    if (auto end = QIR_TRY(readPlatform())) return std::move(*end);
    api::JsxRuntime runtime = QIR_TRY(readJsxRuntime());
    if (auto end = QIR_TRY(endWhenNothingToBuild())) return std::move(*end);
    readFramework();
    readJsxSettings(runtime);
    readCommandSwitchesAndLists();
    return std::move(handled_);
  }

 private:
  using Tag = Command::Tag;
  /// A step's end of the handling, when it ends it there.
  using Ending = std::optional<Handled>;

  /// `--summary`, which only the automatic command (the bundle printer) takes.
  Result<void> readSummary() {
    handled_.summary = args_.flag(kSummary);
    if (!handled_.summary || cmd_ == Tag::automatic) return success();
    return writeDiagnostic(err_fd_, clap::Diagnostic{"summary", std::nullopt, "summary"}, Error::InvalidArgument);
  }

  /// Options that the command would only pass over are refused, so that no
  /// option given is silently without effect.
  Result<void> refuseOptionsWithoutEffect() const {
    const bool builds = cmd_ == Tag::build || cmd_ == Tag::automatic;
    struct Unused {
      bool given;
      std::string_view text;
    };
    const Unused unused[] = {
        {builds && args_.single(kStaticDir).has_value(),
         "--static-dir names the folder qir dev serves: a build does not read it\n"},
        {builds && args_.single(kServerQirfile).has_value(),
         "--server-qirfile names the server scripts' bundle of qir dev and qir qir: a build does not read it\n"},
        {cmd_ == Tag::qir && args_.single(kStaticDir).has_value(),
         "--static-dir names the folder qir dev serves: qir qir does not read it\n"},
        {cmd_ == Tag::qir && args_.single(kOrigin).has_value(),
         "--origin starts the import paths of a build or of qir dev: qir qir writes none\n"},
    };
    for (const Unused& u : unused) {
      if (!u.given) continue;
      (void)writeAllToFd(err_fd_, u.text);
      return Error::InvalidArgument;
    }
    return success();
  }

  /// The working directory, absolute and normalised; the process's own stays.
  Result<void> settleWorkingDirectory() {
    std::string cwd = currentDirectory();
    if (cwd.empty()) return Error::FileNotFound;
    auto abs = QIR_TRY(resolve_path::joinAbsString(cwd, args_.single(kCwd).value_or(std::string_view{})));
    opts().working_dir = copy(abs);
    return success();
  }

  Result<void> readPairLists() {
    opts().define = QIR_TRY(resolveDefines(args_.list(kDefine), err_fd_));
    opts().loaders = QIR_TRY(resolveLoaders(args_.list(kLoader), err_fd_));
    opts().external = copyList(args_.list(kExternal));
    return success();
  }

  /// Read before anything can end the run.
  Result<Ending> readTsconfigOverride() {
    auto path = args_.single(kTsconfigOverride);
    if (!path) return Ending();
    auto contents = readFile(workingDir(), *path);
    if (!contents.ok()) {
      (void)writeAllToFd(err_fd_, fileReadErrorText(contents.error(), *path, "tsconfig.json"));
      return Ending(exitWith(1));
    }
    opts().tsconfig_override = std::move(*contents);
    return Ending();
  }

  Ending showHelpWhenAsked() const {
    if (!args_.flag(kHelp)) return std::nullopt;
    clap::help(err_fd_, kParams.prefix(kListedRows));
    return exitWith(0);
  }

  /// The entry points (without the command word), the output directory and
  /// the write switch: two or more entry points go into "out" by default.
  Result<void> readEntryPointsAndOutput() {
    std::span<const std::string_view> positionals(args_.positionals);
    if (!positionals.empty() && Command::isWord(cmd_, positionals.front())) positionals = positionals.subspan(1);
    for (std::string_view p : positionals) opts().entry_points.emplace_back(p);

    const bool several = opts().entry_points.size() >= 2;
    if (auto outdir = args_.single(kOutdir)) {
      opts().output_dir = copy(*outdir);
    } else if (several) {
      opts().output_dir = copy(QIR_TRY(resolve_path::joinAbsString(workingDir(), std::string_view("out"))));
    }
    opts().write = args_.single(kOutdir).has_value() || several;
    return success();
  }

  /// The bundle files as given, else the defaults when they exist.
  void findBundleFiles() {
    auto file = args_.single(kQirfile);
    opts().bundle_path = file ? copy(*file) : defaultBundleFile(workingDir(), "node_modules.qir");
    auto server_file = args_.single(kServerQirfile);
    opts().server_bundle_path =
        server_file ? copy(*server_file) : defaultBundleFile(workingDir(), "node_modules.server.qir");
  }

  Ending readScriptMemory() {
    auto mib = args_.single(kScriptMemory);
    if (!mib) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(mib->data(), mib->data() + mib->size(), value);
    // Past 2^44 MiB the byte count would not fit.
    if (ec != std::errc() || end != mib->data() + mib->size() || value == 0 || value >= (uint64_t{1} << 44)) {
      (void)writeAllToFd(err_fd_, "--script-memory takes a number of MiB above 0, not \"" + std::string(*mib) + "\"\n");
      return exitWith(1);
    }
    opts().script_memory_limit = value << 20;
    return std::nullopt;
  }

  Ending readScriptTime() {
    auto seconds = args_.single(kScriptTime);
    if (!seconds) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(seconds->data(), seconds->data() + seconds->size(), value);
    // A week of processor time is as good as none; a millisecond is the least.
    if (ec != std::errc() || end != seconds->data() + seconds->size() || !(value >= 0.001 && value <= 604800)) {
      (void)writeAllToFd(err_fd_, "--script-time takes a number of seconds from 0.001 to 604800, not \"" +
                                      std::string(*seconds) + "\"\n");
      return exitWith(1);
    }
    opts().script_time_limit = static_cast<uint64_t>(value * 1000 + 0.5);
    return std::nullopt;
  }

  /// The public folder, for the commands that serve or write pages.
  void readPublicFolder() {
    auto dir = args_.single(kStaticDir);
    if (!dir || (cmd_ != Tag::build && cmd_ != Tag::dev)) return;
    api::RouteSettings router;
    router.static_dir = copy(*dir);
    opts().router = std::move(router);
  }

  /// Only the build command takes a resolve mode; the others resolve lazily.
  Result<Ending> readResolveMode() {
    opts().resolve = api::ResolveMode::lazy;
    auto mode = args_.single(kResolve);
    if (cmd_ != Tag::build || !mode) return Ending();
    auto found = named(kResolveModes, *mode);
    if (!found) return refuseValue(*mode, "--resolve", Error::InvalidResolveOption, "disable, lazy, dev and bundle");
    opts().resolve = *found;
    return Ending();
  }

  Result<Ending> readPlatform() {
    auto platform = args_.single(kPlatform);
    if (!platform) return Ending();
    auto found = named(kPlatforms, *platform);
    if (!found) return refuseValue(*platform, "--platform", Error::InvalidPlatform, "browser and node");
    opts().platform = *found;
    return Ending();
  }

  Result<api::JsxRuntime> readJsxRuntime() const {
    auto value = args_.single(kJsxRuntime);
    if (!value) return api::JsxRuntime::automatic;
    auto found = named(kJsxRuntimes, *value);
    if (!found) return Error::InvalidJSXRuntime;
    return *found;
  }

  /// The development server serves the project's folders and pages whether
  /// or not entry points are named; every other command needs something to
  /// build, and the automatic one shows the help without.
  Result<Ending> endWhenNothingToBuild() const {
    const api::TransformOptions& o = handled_.options;
    if (cmd_ == Tag::dev || args_.single(kUse) || !o.entry_points.empty() || o.bundle_path) return Ending();
    if (cmd_ != Tag::automatic) {
      if (cmd_ == Tag::build)
        (void)writeAllToFd(err_fd_, "qir build needs an entry point to build: qir build src/index.ts --outdir out\n");
      return Error::MissingEntryPoint;
    }
    Handled help;
    help.end = Arguments::End::help_text;
    return Ending(std::move(help));
  }

  void readFramework() {
    const bool production = args_.flag(kProduction);
    if (production) opts().production = true;
    auto use = args_.single(kUse);
    if (!use) return;
    api::FrameworkSettings framework;
    framework.package = copy(*use);
    framework.development = !production;
    opts().framework = std::move(framework);
  }

  /// The JSX settings: always for a build; for the server and the bundle
  /// only when an option asks for them or fast refresh is on.
  void readJsxSettings(api::JsxRuntime runtime) {
    const bool jsx_production = args_.flag(kJsxProduction) || args_.flag(kProduction);
    if (cmd_ != Tag::dev && cmd_ != Tag::qir) {
      opts().jsx = jsxSettings(runtime, jsx_production, true);
      return;
    }
    const bool fast_refresh = !(args_.flag(kDisableReactFastRefresh) || jsx_production);
    const bool any_value = args_.single(kJsxFactory) || args_.single(kJsxFragment) ||
                           args_.single(kJsxImportSource) || args_.single(kJsxRuntime);
    if (any_value || jsx_production || fast_refresh) opts().jsx = jsxSettings(runtime, jsx_production, fast_refresh);
  }

  api::JsxSettings jsxSettings(api::JsxRuntime runtime, bool production, bool fast_refresh) const {
    api::JsxSettings jsx;
    jsx.factory = copy(args_.single(kJsxFactory).value_or(""));
    jsx.fragment = copy(args_.single(kJsxFragment).value_or(""));
    jsx.import_source = copy(args_.single(kJsxImportSource).value_or(""));
    jsx.runtime = runtime;
    jsx.development = !production;
    jsx.react_fast_refresh = fast_refresh;
    return jsx;
  }

  void readCommandSwitchesAndLists() {
    opts().serve = cmd_ == Tag::dev;
    opts().generate_bundle = cmd_ == Tag::qir;
    auto origin = args_.single(kOrigin);
    opts().origin = origin ? std::optional<std::string>(copy(*origin)) : std::nullopt;
    opts().inject = copyList(args_.list(kInject));
    opts().main_fields = copyList(args_.list(kMainFields));
    opts().extension_order = copyList(args_.list(kExtensionOrder));
  }

  /// An unknown value of `option`: its diagnostic, then the run ends with
  /// status 1 (or the failed write of the diagnostic is the error).
  /// The error's report, then the values `option` takes.
  Result<Ending> refuseValue(std::string_view value, std::string_view option, Error e, std::string_view values) const {
    Error written = writeDiagnostic(err_fd_, clap::Diagnostic{value, std::nullopt, option}, e);
    if (written != e) return written;
    std::string line(option);
    line += " \"";
    line += value;
    line += "\" is none of its values: ";
    line += values;
    line += "\n";
    (void)writeAllToFd(err_fd_, line);
    return Ending(exitWith(1));
  }

  api::TransformOptions& opts() { return handled_.options; }
  /// Settled by the working-directory step, before any step that reads it.
  const std::string& workingDir() const { return *handled_.options.working_dir; }

  const Command::Tag cmd_;
  const clap::ParsedArgs& args_;
  const int err_fd_;
  Handled handled_;
};

Result<Arguments::Handled> Arguments::handle(Command::Tag cmd, clap::OsIterator iter, int err_fd) {
  clap::Diagnostic diag;
  auto parsed = clap::parse(kParams.view(), iter, &diag);
  if (!parsed.ok()) return writeDiagnostic(err_fd, diag, parsed.error());
  return Reader(cmd, *parsed, err_fd).read();
}

Result<Arguments::Handled> Arguments::parse(Command::Tag cmd) {
  auto handled = handle(cmd, clap::OsIterator::fromProcess(), 2);
  if (!handled.ok()) return handled.error();
  if (endsProcess(*handled)) {
    Output::flush();
    std::exit(handled->exit_status);
  }
  return handled;
}

}  // namespace qir::cli
