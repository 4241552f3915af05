#include "cli/arguments.h"

#include <charconv>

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

}  // namespace

Result<api::Loader> Arguments::loader_resolver(std::string_view value) {
  auto loader = api::loaderFromName(value);
  if (!loader) return Error::InvalidLoader;
  return *loader;
}

Result<api::StringMap> Arguments::resolveDefines(std::span<const std::string_view> texts) {
  DefineColonList list = QIR_TRY(DefineColonList::resolve(texts));
  return api::StringMap{std::move(list.keys), std::move(list.values)};
}

Result<api::LoaderMap> Arguments::resolveLoaders(std::span<const std::string_view> texts, int err_fd) {
  auto list = LoaderColonList::resolve(texts);
  if (!list.ok()) {
    if (list.error() == Error::InvalidLoader && err_fd >= 0) (void)writeAllToFd(err_fd, invalidLoaderText(texts));
    return list.error();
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

Result<Arguments::Handled> Arguments::handle(Command::Tag cmd, clap::OsIterator iter, int err_fd) {
  using Tag = Command::Tag;

  // 1. Parse everything.
  clap::Diagnostic diag;
  auto parsed = clap::parse(kParams.view(), iter, &diag);
  if (!parsed.ok()) return writeDiagnostic(err_fd, diag, parsed.error());
  const clap::ParsedArgs& args = *parsed;

  Handled h;
  api::TransformOptions& opts = h.options;
  h.summary = args.flag(kSummary);
  if (h.summary && cmd != Tag::automatic) {
    diag = clap::Diagnostic{"summary", std::nullopt, "summary"};
    return writeDiagnostic(err_fd, diag, Error::InvalidArgument);
  }

  // Options that the command would only pass over are refused, so that no
  // option given is silently without effect.
  {
    const bool builds = cmd == Tag::build || cmd == Tag::automatic;
    struct Unused {
      bool given;
      std::string_view text;
    };
    const Unused unused[] = {
        {builds && args.single(kStaticDir).has_value(),
         "--static-dir names the folder qir dev serves: a build does not read it\n"},
        {builds && args.single(kServerQirfile).has_value(),
         "--server-qirfile names the server scripts' bundle of qir dev and qir qir: a build does not read it\n"},
        {cmd == Tag::qir && args.single(kStaticDir).has_value(),
         "--static-dir names the folder qir dev serves: qir qir does not read it\n"},
        {cmd == Tag::qir && args.single(kOrigin).has_value(),
         "--origin starts the import paths of a build or of qir dev: qir qir writes none\n"},
    };
    for (const Unused& u : unused) {
      if (!u.given) continue;
      (void)writeAllToFd(err_fd, u.text);
      return Error::InvalidArgument;
    }
  }

  // 2. Working directory, absolute and normalised; the process's own stays.
  std::string cwd = currentDirectory();
  if (cwd.empty()) return Error::FileNotFound;
  if (auto given = args.single(kCwd)) {
    auto abs = resolve_path::joinAbsString(cwd, *given);
    if (!abs.ok()) return abs.error();
    opts.working_dir = copy(*abs);
  } else {
    auto abs = resolve_path::joinAbsString(cwd, std::string_view{});
    if (!abs.ok()) return abs.error();
    opts.working_dir = copy(*abs);
  }
  const std::string& working_dir = *opts.working_dir;

  // 3, 4. The pair lists.
  opts.define = QIR_TRY(resolveDefines(args.list(kDefine)));
  opts.loaders = QIR_TRY(resolveLoaders(args.list(kLoader), err_fd));

  // 5. External modules.
  opts.external = copyList(args.list(kExternal));

  // 6. The tsconfig override is read before anything can end the run.
  if (auto path = args.single(kTsconfigOverride)) {
    auto contents = readFile(working_dir, *path);
    if (!contents.ok()) {
      (void)writeAllToFd(err_fd, fileReadErrorText(contents.error(), *path, "tsconfig.json"));
      return exitWith(1);
    }
    opts.tsconfig_override = std::move(*contents);
  }

  // 7. The option listing.
  if (args.flag(kHelp)) {
    clap::help(err_fd, kParams.prefix(kListedRows));
    return exitWith(0);
  }

  // 8. Entry points, without the command word.
  std::span<const std::string_view> positionals(args.positionals);
  if (!positionals.empty() && Command::isWord(cmd, positionals.front())) positionals = positionals.subspan(1);
  for (std::string_view p : positionals) opts.entry_points.emplace_back(p);

  // 9. Output directory and the write switch.
  if (auto outdir = args.single(kOutdir)) {
    opts.output_dir = copy(*outdir);
  } else if (opts.entry_points.size() >= 2) {
    auto out = resolve_path::joinAbsString(working_dir, std::string_view("out"));
    if (!out.ok()) return out.error();
    opts.output_dir = copy(*out);
  }
  opts.write = args.single(kOutdir).has_value() || opts.entry_points.size() >= 2;

  // 10, 11. Bundle files: as given, else the defaults when they exist.
  if (auto file = args.single(kQirfile)) {
    opts.bundle_path = copy(*file);
  } else {
    opts.bundle_path = defaultBundleFile(working_dir, "node_modules.qir");
  }
  if (auto file = args.single(kServerQirfile)) {
    opts.server_bundle_path = copy(*file);
  } else {
    opts.server_bundle_path = defaultBundleFile(working_dir, "node_modules.server.qir");
  }

  if (auto mib = args.single(kScriptMemory)) {
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(mib->data(), mib->data() + mib->size(), value);
    // Past 2^44 MiB the byte count would not fit.
    if (ec != std::errc() || end != mib->data() + mib->size() || value == 0 || value >= (uint64_t{1} << 44)) {
      (void)writeAllToFd(err_fd, "--script-memory takes a number of MiB above 0, not \"" + std::string(*mib) + "\"\n");
      return exitWith(1);
    }
    opts.script_memory_limit = value << 20;
  }
  if (auto seconds = args.single(kScriptTime)) {
    double value = 0;
    auto [end, ec] = std::from_chars(seconds->data(), seconds->data() + seconds->size(), value);
    // A week of processor time is as good as none; a millisecond is the least.
    if (ec != std::errc() || end != seconds->data() + seconds->size() || !(value >= 0.001 && value <= 604800)) {
      (void)writeAllToFd(err_fd, "--script-time takes a number of seconds from 0.001 to 604800, not \"" + std::string(*seconds) + "\"\n");
      return exitWith(1);
    }
    opts.script_time_limit = static_cast<uint64_t>(value * 1000 + 0.5);
  }

  // 12. The public folder, for the commands that serve or write pages.
  if ((cmd == Tag::build || cmd == Tag::dev) && args.single(kStaticDir)) {
    api::RouteSettings router;
    router.static_dir = copy(*args.single(kStaticDir));
    opts.router = std::move(router);
  }

  // 13. Resolve mode: only the build command takes it.
  opts.resolve = api::ResolveMode::lazy;
  if (cmd == Tag::build) {
    if (auto mode = args.single(kResolve)) {
      if (*mode == "disable") {
        opts.resolve = api::ResolveMode::disable;
      } else if (*mode == "lazy") {
        opts.resolve = api::ResolveMode::lazy;
      } else if (*mode == "dev") {
        opts.resolve = api::ResolveMode::dev;
      } else if (*mode == "bundle") {
        opts.resolve = api::ResolveMode::bundle;
      } else {
        diag = clap::Diagnostic{*mode, std::nullopt, "--resolve"};
        Error written = writeDiagnostic(err_fd, diag, Error::InvalidResolveOption);
        if (written != Error::InvalidResolveOption) return written;
        return exitWith(1);
      }
    }
  }

  // 14. Platform.
  if (auto platform = args.single(kPlatform)) {
    if (*platform == "browser") {
      opts.platform = api::Platform::browser;
    } else if (*platform == "node") {
      opts.platform = api::Platform::node;
    } else {
      diag = clap::Diagnostic{*platform, std::nullopt, "--platform"};
      Error written = writeDiagnostic(err_fd, diag, Error::InvalidPlatform);
      if (written != Error::InvalidPlatform) return written;
      return exitWith(1);
    }
  }

  // 15. JSX runtime. The listing names "classic"; "fallback" is its older name.
  api::JsxRuntime runtime = api::JsxRuntime::automatic;
  if (auto value = args.single(kJsxRuntime)) {
    if (*value == "automatic") {
      runtime = api::JsxRuntime::automatic;
    } else if (*value == "classic" || *value == "fallback") {
      runtime = api::JsxRuntime::classic;
    } else {
      return Error::InvalidJSXRuntime;
    }
  }

  // 16. Nothing to build. The development server serves the project's
  // folders and pages whether or not entry points are named.
  if (cmd != Tag::dev && !args.single(kUse) && opts.entry_points.empty() && !opts.bundle_path) {
    if (cmd == Tag::automatic) {
      h.end = End::help_text;
      return h;
    }
    return Error::MissingEntryPoint;
  }

  // 17. Framework.
  bool production = args.flag(kProduction);
  if (production) opts.production = true;
  if (auto use = args.single(kUse)) {
    api::FrameworkSettings framework;
    framework.package = copy(*use);
    framework.development = !production;
    opts.framework = std::move(framework);
  }

  // 18. JSX settings.
  bool jsx_production = args.flag(kJsxProduction) || production;
  auto jsxSettings = [&](bool fast_refresh) {
    api::JsxSettings jsx;
    jsx.factory = copy(args.single(kJsxFactory).value_or(""));
    jsx.fragment = copy(args.single(kJsxFragment).value_or(""));
    jsx.import_source = copy(args.single(kJsxImportSource).value_or(""));
    jsx.runtime = runtime;
    jsx.development = !jsx_production;
    jsx.react_fast_refresh = fast_refresh;
    return jsx;
  };
  if (cmd == Tag::dev || cmd == Tag::qir) {
    bool fast_refresh = !(args.flag(kDisableReactFastRefresh) || jsx_production);
    bool any_value = args.single(kJsxFactory) || args.single(kJsxFragment) || args.single(kJsxImportSource) ||
                     args.single(kJsxRuntime);
    if (any_value || jsx_production || fast_refresh) opts.jsx = jsxSettings(fast_refresh);
  } else {
    opts.jsx = jsxSettings(true);
  }

  // 19. Per-command switches.
  opts.serve = cmd == Tag::dev;
  opts.generate_bundle = cmd == Tag::qir;

  opts.origin = args.single(kOrigin) ? std::optional<std::string>(copy(*args.single(kOrigin))) : std::nullopt;
  opts.inject = copyList(args.list(kInject));
  opts.main_fields = copyList(args.list(kMainFields));
  opts.extension_order = copyList(args.list(kExtensionOrder));
  return h;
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
