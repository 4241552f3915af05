#include "javascript/jsc/virtual_machine.h"

#include <unistd.h>

#include <exception>
#include <string>

#include "env_loader/env_loader.h"
#include "fs/path.h"
#include "fs/resolve_path.h"
#include "global/output.h"
#include "global/panic.h"
#include "javascript/jsc/bindings/build_error.h"
#include "javascript/jsc/bindings/value.h"
#include "javascript/jsc/loader_script.h"
#include "javascript/jsc/microtask_watch.h"
#include "javascript/jsc/qir_object.h"
#include "js_ast/store.h"
#include "js_printer/engine_module.h"
#include "js_printer/js_printer.h"
#include "js_printer/literals.h"
#include "js_printer/source_marks.h"
#include "linker/bundle_mapping.h"
#include "options/url.h"
#include "platform/files.h"
#include "runtime/runtime.h"

namespace qir::jsc {
namespace {

// The machine of this thread (each script thread makes one).
thread_local VirtualMachine* t_vm = nullptr;

// The directory a referrer's imports resolve from, with its slash.
std::string referrerDir(std::string_view referrer) {
  while (!referrer.empty() && referrer.back() == '/') referrer.remove_suffix(1);
  size_t slash = referrer.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "./";
  std::string dir(referrer.substr(0, slash));
  if (!dir.ends_with('/')) dir += '/';
  return dir;
}

std::string_view cut(std::string_view text) { return text.substr(0, std::min<size_t>(text.size(), 4096)); }

// The time of a module hook (resolving, transpiling) is not the script's:
// the execution limit pauses meanwhile.
class Uncounted {
 public:
  explicit Uncounted(ExecutionLimit* limit) : limit_(limit) {
    if (limit_) limit_->pause();
  }
  ~Uncounted() {
    if (limit_) limit_->resume();
  }
  Uncounted(const Uncounted&) = delete;
  Uncounted& operator=(const Uncounted&) = delete;

 private:
  ExecutionLimit* limit_;
};

}  // namespace

VirtualMachine* VirtualMachine::current() { return t_vm; }

VirtualMachine::~VirtualMachine() {
  if (t_vm == this) t_vm = nullptr;
}

Result<std::unique_ptr<VirtualMachine>> VirtualMachine::init(const ScriptSettings& settings, logger::Log& log) {
  std::string why;
  if (Result<void> opened = openEngine(why); !opened.ok()) {
    (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "{s}", why);
    return opened.error();
  }
  std::unique_ptr<VirtualMachine> vm(new VirtualMachine());
  vm->settings_ = settings;

  // The engine's own build of every module: lazy resolution, the script
  // runtime's platform and node_modules bundle, imports by absolute path
  // (which the resolve hook takes back as they are).
  auto made = bundler::BuildSession::Setup::begin(log, settings.args, options::OptionsUse::script_runtime,
                                                     false, settings.server_session);
  if (!made.ok()) return made.error();
  options::BundleOptions& opts = made->options();
  opts.framework = settings.framework;
  if (!settings.origin.empty()) {
    opts.origin_text = std::make_shared<const std::string>(settings.origin);
    opts.origin = options::URL::parse(*opts.origin_text);
  }
  // Public paths carry the asset prefix the server serves files under.
  if (settings.router) opts.routes.asset_prefix = settings.router->config().asset_prefix;
  // The defines again, for the server side: its environment settings and
  // the embedded platform.
  opts.env = settings.framework.server_env;
  opts.defines_loaded = false;
  env_loader::Loader env;
  QIR_TRY_VOID(opts.configureDefines(made->fs(), env, options::Platform::embedded));
  vm->session_ = std::move(*made).finish();
  vm->bundler_ = QIR_TRY(bundler::Bundler::make(*vm->session_, log));
  vm->bundler_->linker().css_import_callback = [raw = vm.get()](const resolver::Result& r, const js_ast::ImportRecord&,
                                                               std::string_view) {
    raw->imported_styles_.push_back(raw->publicPath(r.paths.primary.text));
  };

  vm->engine_ = std::make_unique<Engine>();
  // From here on an abort prints the crash line and exits with status 6,
  // and an exception escaping the engine side flushes the output first and
  // says what it was and where, before that line.
  Global::installAbortHandler();
  std::set_terminate([] {
    Output::flush();
    std::string what = "terminate called with no exception";
    if (std::exception_ptr escaped = std::current_exception()) {
      what = "an exception escaped";
      try {
        std::rethrow_exception(escaped);
      } catch (const std::exception& e) {
        what += ": ";
        what += e.what();
      } catch (...) {
      }
    }
    qir::panic(what);
  });
  vm->bindings_ = std::make_unique<Bindings>(vm->engine_->context());
  vm->bindings_->install();
  installQirGlobal(vm->engine_->context());
  // Jobs the scripts queue are counted before any module runs.
  JSContextRef ctx = vm->engine_->context();
  vm->watch_ = std::make_unique<MicrotaskWatch>(
      ctx, [raw = vm.get(), ctx] { return raw->limit && raw->limit->overBoundsBetweenJobs(ctx); });
  ModuleHooks hooks;
  hooks.awaited = vm->watch_->awaited();
  hooks.resolve = [raw = vm.get()](std::string_view specifier, std::string_view referrer) {
    Uncounted uncounted(raw->limit);
    return raw->resolve(specifier, referrer);
  };
  hooks.fetch = [raw = vm.get()](std::string_view key) {
    Uncounted uncounted(raw->limit);
    return raw->fetch(key);
  };
  hooks.commonjs = [raw = vm.get()](std::string_view key) { return raw->commonjs(key); };
  vm->registry_ = std::make_unique<ModuleRegistry>(*vm->engine_, std::move(hooks));
  if (vm->registry_->failure()) {
    Output::prettyErrorln<"<r><red>error<r>: the module registry did not start: {s}">(*vm->registry_->failure());
    return Error::Unexpected;
  }
  vm->bindings_->source_text = [raw = vm.get()](std::string_view url) { return raw->sourceTextOf(url); };
  t_vm = vm.get();
  return vm;
}

std::optional<std::string_view> VirtualMachine::bundleUrl() const {
  const options::BundleOptions& opts = session_->options();
  if (!opts.node_modules_bundle) return std::nullopt;
  if (!opts.node_modules_bundle_url.empty()) return std::string_view(opts.node_modules_bundle_url);
  return std::nullopt;
}

std::string VirtualMachine::publicPath(std::string_view file_path) const {
  const options::BundleOptions& opts = session_->options();
  auto relative = session_->fs().relativeTo(file_path);
  std::string rel(relative.ok() ? *relative : file_path);
  if (!opts.origin.hostname.empty() && !opts.origin.pathname.empty()) {
    std::string path = opts.routes.asset_prefix;
    if (!path.empty() && !path.ends_with('/')) path += '/';
    path += rel;
    while (path.starts_with('/')) path.erase(0, 1);
    std::string origin(opts.origin.origin);
    while (origin.ends_with('/')) origin.pop_back();
    return origin + "/" + path;
  }
  while (rel.starts_with('/')) rel.erase(0, 1);
  return rel;
}

std::vector<std::string> VirtualMachine::takeImportedStyles() { return std::exchange(imported_styles_, {}); }

HookResult VirtualMachine::resolve(std::string_view specifier, std::string_view referrer) {
  specifier = cut(specifier);
  referrer = cut(referrer);
  if (auto url = bundleUrl(); url && specifier.starts_with(*url)) {
    // The bundle, or one module of it (a literal import() of a package the
    // bundle holds is printed as that module's key).
    if (specifier.size() == url->size() ||
        (specifier[url->size()] == js_printer::kEngineBundledModuleMark && specifier.size() > url->size() + 1))
      return std::string(specifier);
  }
  if (specifier == kRuntimeKey && !bundleUrl()) return std::string(kRuntimeKey);
  // The linker writes the runtime's import as the runtime file's path.
  if (specifier == bundler_->linker().runtime_file_path) return std::string(bundleUrl().value_or(kRuntimeKey));
  if (specifier == kMainKey) return std::string(kMainKey);

  // A URL of this server (Qir.getPublicPath, route.scriptSrc) is the file
  // it serves: one file, one module, whichever way it is named.
  std::optional<std::string> served = fileOfServerUrl(specifier);
  std::string_view wanted = served ? std::string_view(*served) : specifier;
  std::string dir = referrer == kMainKey || referrer.empty() || referrer == "." ? std::string(session_->fs().top_level_dir)
                                                                                : referrerDir(referrer);
  logger::Log quiet(logger::LogLevel::err);
  auto resolved = bundler_->resolver().resolve(dir, wanted, js_ast::ImportKind::stmt, quiet);
  if (resolved.ok()) {
    // A file of a package the loaded bundle holds is the bundle's module.
    if (auto url = bundleUrl()) {
      if (std::optional<uint32_t> id = bundledModuleOf(*resolved, quiet))
        return js_printer::engineBundledModuleKey(*url, *id);
    }
    return std::string(resolved->paths.primary.text);
  }

  const bool path_like = fs::isPathSpecifier(specifier);
  std::string text;
  if (resolved.error() == Error::ModuleNotFound) {
    text = std::string(path_like ? "Cannot find module \"" : "Cannot find package \"") + std::string(specifier) +
           "\" from \"" + std::string(referrer) + "\"";
  } else {
    text = std::string(errorName(resolved.error())) + (path_like ? " while resolving \"" : " while resolving package \"") +
           std::string(specifier) + "\" from \"" + std::string(referrer) + "\"";
  }
  logger::Msg msg;
  msg.kind = logger::MsgKind::err;
  msg.data.text = text;
  size_t at = text.find(specifier);
  msg.metadata = logger::Metadata::resolve(static_cast<uint16_t>(at == std::string::npos ? 0 : at),
                                           static_cast<uint16_t>(specifier.size()),
                                           static_cast<uint8_t>(js_ast::ImportKind::stmt));
  return JSValueRef(makeResolveError(context(), msg, referrer));
}

JSValueRef VirtualMachine::fetchError(std::string_view key, const logger::Log& log, Error code) {
  JSContextRef ctx = context();
  auto one = [&](const logger::Msg& m) -> JSValueRef {
    if (m.metadata.kind == logger::Metadata::Kind::resolve) return makeResolveError(ctx, m, key);
    return makeBuildError(ctx, m);
  };
  if (log.msgs.empty()) {
    std::string text = std::string(errorName(code)) + " while building " + std::string(cut(key));
    logger::Msg msg;
    msg.data.text = text;
    return makeBuildError(ctx, msg);
  }
  if (log.msgs.size() == 1) return one(log.msgs[0]);
  std::vector<JSValueRef> errors;
  for (size_t i = 0; i < log.msgs.size() && i < 256; ++i) errors.push_back(one(log.msgs[i]));
  std::string message = std::to_string(errors.size()) + " errors building \"" + std::string(cut(key)) + "\"";
  return createAggregateError(ctx, errors, message);
}

std::optional<SourceText> VirtualMachine::sourceTextOf(std::string_view url) const {
  if (url == kLoaderUrl || url == kWatchUrl) {
    SourceText loader{std::string_view()};
    loader.internal = true;
    return loader;
  }
  std::optional<std::string_view> evaluated = registry_->moduleText(url);
  if (!evaluated) return std::nullopt;
  auto it = written_.find(std::string(url));
  if (it == written_.end()) return SourceText(*evaluated);
  const WrittenModule& written = it->second;
  SourceText shown(written.text);
  shown.evaluated = *evaluated;
  shown.written_offset = [&written, printed = *evaluated](size_t offset) {
    return js_printer::sourceOffsetOf(written.marks, printed, written.text, offset);
  };
  return shown;
}

HookResult VirtualMachine::build(std::string_view key, const bundler::BuildInput& input, bool show_warnings,
                                 WrittenModule* written) {
  logger::Log log(logger::LogLevel::warn);
  js_printer::BufferWriter text;
  bundler::BuildStep failed_at;
  auto built = bundler::buildFile(*session_, input, text, log, &failed_at);
  HookResult out = JSValueRef(nullptr);
  if (!built.ok()) {
    out = fetchError(key, log, failed_at <= bundler::BuildStep::parse ? Error::ParseError : built.error());
  } else if (log.errors) {
    out = fetchError(key, log, Error::LinkError);
  } else {
    out = std::string(built->code);
    if (written) {
      written->text = std::string(built->source.contents);
      written->commonjs = built->commonjs_wrapper;
    }
  }
  // Warnings of a module that built are shown; its errors became the error.
  if (show_warnings && std::holds_alternative<std::string>(out) && log.warnings)
    (void)log.printForLogLevelFd(2);
  return out;
}

HookResult VirtualMachine::printText(std::string_view key, std::string_view text, bool link) {
  logger::Source source = logger::Source::initPathString(key, text);
  // The generated module's imports resolve from the project's directory.
  const std::string as = std::string(session_->fs().top_level_dir) + "qir-main.js";
  bundler::BuildInput input;
  input.path = key;
  input.source = &source;
  input.purpose = bundler::ParseFor::engine_text;
  if (link) {
    input.linker = &bundler_->linker();
    input.link_as = fs::Path(as);
  }
  input.form = bundler::ModuleForm::engine;
  return build(key, input, false);
}

HookResult VirtualMachine::printFile(std::string_view path) {
  fs::PathName name = fs::PathName::init(path);
  options::Loader loader = session_->options().loaderFor(name.ext);
  if (loader == options::Loader::css || loader == options::Loader::file)
    return js_printer::engineModuleOfString(publicPath(path));

  auto relative = session_->fs().relativeTo(path);
  std::string shown(relative.ok() ? *relative : path);
  bundler::BuildInput input = bundler::projectFileInput(path, loader, shown, bundler_->linker(), &read_buffer_);
  // Printed as the server prints a file for browsers: a CommonJS file gets
  // the module form `__require` loads.
  input.purpose = bundler::ParseFor::linked_module;
  input.form = bundler::ModuleForm::engine;
  input.css_import_mode = js_printer::CssImportMode::drop;
  WrittenModule written;
  input.source_marks = &written.marks;
  HookResult printed = build(path, input, true, &written);
  if (std::holds_alternative<std::string>(printed)) written_[std::string(path)] = std::move(written);
  return printed;
}

bool VirtualMachine::commonjs(std::string_view key) const {
  auto it = written_.find(std::string(key));
  return it != written_.end() && it->second.commonjs;
}

HookResult VirtualMachine::fetch(std::string_view key) {
  key = cut(key);
  if (auto url = bundleUrl(); url && key == *url) {
    if (!bundle_text_) {
      // The bundle's code (the runtime copy and the modules) once per
      // process, printed as one module.
      const auto& bundle = *session_->options().node_modules_bundle;
      std::string code(bundle.code_length, '\0');
      size_t done = 0;
      while (done < code.size()) {
        ssize_t n = ::pread(bundle.fd, code.data() + done, code.size() - done, static_cast<off_t>(25 + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      code.resize(done);
      HookResult printed = printText(key, code, false);
      if (!std::holds_alternative<std::string>(printed)) return printed;
      bundle_text_ = std::get<std::string>(std::move(printed));
    }
    return *bundle_text_;
  }
  if (key == kMainKey) return printText(key, entry_text, true);
  if (key == kRuntimeKey) {
    if (!runtime_text_) {
      HookResult printed = printText(key, runtime::script(), false);
      if (!std::holds_alternative<std::string>(printed)) return printed;
      runtime_text_ = std::get<std::string>(std::move(printed));
    }
    return *runtime_text_;
  }
  if (auto url = bundleUrl();
      url && key.size() > url->size() + 1 && key.starts_with(*url) && key[url->size()] == js_printer::kEngineBundledModuleMark)
    return bundledModule(*url, key.substr(url->size() + 1));
  return printFile(key);
}

std::optional<uint32_t> VirtualMachine::bundledModuleOf(const resolver::Result& resolved, logger::Log& log) const {
  const auto& bundle = session_->options().node_modules_bundle;
  if (!bundle) return std::nullopt;
  auto module = linker::findBundledModule(*bundle, bundler_->resolver(), session_->fs(), resolved, log);
  // A file the bundle lacks, or holds at another version, is loaded as the
  // file itself.
  if (!module.ok() || module->kind != linker::BundledModule::Kind::found) return std::nullopt;
  return module->id;
}


HookResult VirtualMachine::bundledModule(std::string_view url, std::string_view loader) {
  // The module's exports as the bundle's loader hands them out (the one
  // instance every importer of the bundle shares), read when the module
  // is imported: "default" is the exports' default (a CommonJS module's
  // exports object itself), every other name is the exports' own.
  js_printer::BufferWriter context;
  js_printer::MemoryWriter quoted(context);
  js_printer::printQuotedUTF8(quoted, url, false);
  std::string text = "(function*(__qir$m){\"use strict\";var __qir$e=__qir$m.r(";
  text += quoted.written();
  text += ")[\"";
  text += loader;
  text +=
      "\"](),__qir$o=__qir$e!==null&&(typeof __qir$e===\"object\"||typeof __qir$e===\"function\");"
      "__qir$m.x(function(d){d(\"default\",function(){return __qir$o?__qir$e.default:__qir$e})});"
      "if(__qir$o)__qir$m.s(__qir$e);yield;})";
  return text;
}

std::optional<std::string> VirtualMachine::fileOfServerUrl(std::string_view specifier) const {
  const options::BundleOptions& opts = session_->options();
  const options::URL& origin = opts.origin;
  if (origin.host.empty()) return std::nullopt;
  std::string_view rest = specifier;
  if (!origin.origin.empty() && rest.starts_with(origin.origin)) {
    rest.remove_prefix(origin.origin.size());
  } else if (rest.starts_with(origin.host)) {
    rest.remove_prefix(origin.host.size());
  } else {
    return std::nullopt;
  }
  // Another port that begins with this one's digits is another server.
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  if (origin.pathname.size() > 1 && rest.starts_with(origin.pathname)) rest.remove_prefix(origin.pathname.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  std::string_view prefix = opts.routes.asset_prefix;
  while (prefix.starts_with('/')) prefix.remove_prefix(1);
  while (prefix.ends_with('/')) prefix.remove_suffix(1);
  if (!prefix.empty() && rest.starts_with(prefix) && rest.substr(prefix.size()).starts_with('/'))
    rest.remove_prefix(prefix.size() + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(session_->fs().top_level_dir) + std::string(rest);
}

}  // namespace qir::jsc
