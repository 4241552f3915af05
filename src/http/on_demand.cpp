#include "http/on_demand.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "bundler/build_file.h"
#include "fs/path.h"
#include "fs/resolve_path.h"
#include "http/answer.h"
#include "http/request_admission.h"
#include "http/serve_result.h"
#include "js_ast/arena.h"
#include "js_ast/ast.h"
#include "options/output_path.h"
#include "platform/files.h"
#include "resolver/resolver.h"
#include "runtime/runtime.h"

namespace qir::http {
namespace {

// The real path of `path` lies inside the project: links out of it, and
// paths that name the system's files, are never served.
bool insideProject(std::string_view path, std::string_view top_level_dir) {
  char real[4096];
  auto resolved = platform::realPath(path, real);
  if (!resolved.ok()) return false;
  std::string_view project = options::trimTrailingSlashes(top_level_dir);
  return resolved->starts_with(project) && (resolved->size() == project.size() || (*resolved)[project.size()] == '/');
}

MimeType mimeForBuild(options::Loader loader, std::string_view path, const options::BundleOptions& opts) {
  switch (loader) {
    case options::Loader::css: return MimeType{"text/css", MimeCategory::css};
    case options::Loader::json: {
      std::string_view ext = options::extensionOf(path);
      auto mapped = opts.output_extensions.find(std::string(ext));
      std::string_view out = mapped == opts.output_extensions.end() ? ext : std::string_view(mapped->second);
      return MimeType::byExtension(out.empty() ? out : out.substr(1));
    }
    default: return MimeType{"text/javascript;charset=utf-8", MimeCategory::javascript};
  }
}

// The answer to a source that does not build: its messages, on the
// terminal (the server prints the request's log) and in the response.
void sendBuildFailure(Response& response, const logger::Log& log) {
  std::string body(65536, '\0');
  auto printed = log.printToBuffer(body.data(), body.size());
  body.resize(printed.ok() ? *printed : 0);
  if (body.empty()) body = "Error: BuildFailed";
  sendError(response, 500, "ERR", body);
}

// No name between two "/" is longer than the system takes (a longer one
// fails every file call).
bool namesAFile(std::string_view path) {
  while (!path.empty()) {
    const size_t slash = path.find('/');
    if (std::min(slash, path.size()) > NAME_MAX) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
  return true;
}

bool isRegularFile(std::string_view path) {
  auto st = platform::statPath(path);
  return st.ok() && S_ISREG(st->st_mode);
}

void watchBuiltFile(watcher::Watcher* watcher, std::string_view path, options::Loader loader) {
  if (!watcher) return;
  if (!watcher->addFile(path, watcher::watchId(path), loader).ok()) return;
  if (!watcher->running()) (void)watcher->start();
}

// What development TSX (typed components, each element a call with its
// source position, wrapped for fast refresh) takes per byte of source, the
// most of any loader.
constexpr bundler::TreeBytesPerSourceByte kDevelopmentTsx{.exprs = 14, .identifiers = 0.5, .stmts = 2, .arena = 20};
// A symbol per 32 bytes (the parser's reserve) and about a scope per 64.
constexpr size_t kSourceBytesPerSymbol = 32;
constexpr size_t kSourceBytesPerScope = 64;
// Its printed text is about three times the source (buildFile's room).
constexpr size_t kPrintedBytesPerSourceByte = 3;

}  // namespace

void ServingBuilds::prepare(size_t source_bytes, std::vector<platform::MemoryRange>& fresh) {
  bundler::reserveTreeMemory(source_bytes, kDevelopmentTsx, fresh);
  js_ast::KeptStorage::keep(source_bytes / kSourceBytesPerSymbol + 16,
                            source_bytes / kSourceBytesPerScope / js_ast::ScopeStorage::kBlock + 1,
                            js_ast::ScopeStorage::kBlockBytes, fresh);
  const size_t printed = source_bytes * kPrintedBytesPerSourceByte + 4096;
  if (printed_.text.capacity() < printed && printed_.text.reserve(printed).ok())
    fresh.push_back({printed_.text.data(), printed_.text.capacity()});
  if (read_.capacity() < source_bytes + 1) {
    read_.reserve(source_bytes + 1);
    fresh.push_back({read_.data(), read_.capacity()});
  }
}

Result<const bundler::ClientEntryPoint*> ServingBuilds::pageStart(std::string_view page,
                                                                  std::string_view client_entry) {
  QIR_TRY_VOID(page_start_.generate(bundler_.session().fs().top_level_dir, fs::PathName::init(page), client_entry));
  return &page_start_;
}

Result<ServingBuilds::Served> ServingBuilds::build(const resolver::Result& result, options::Loader loader,
                                                   logger::Log& log, watcher::Watcher* watcher,
                                                   const bundler::ClientEntryPoint* entry) {
  if (result.is_external) return Served{{}, nullptr, false, false};
  std::string_view path = result.paths.primary.text;
  bundler::BuildInput input = bundler::projectFileInput(path, loader, entry ? std::string_view() : names_.of(path),
                                                        bundler_.linker(), &read_, entry);
  bundler::StylesheetJoin join{watcher, stylesheets_};
  input.join = &join;
  bundler::BuildStep failed_at;
  auto built = bundler::buildFile(bundler_.session(), input, printed_, log, &failed_at);
  if (!built.ok()) {
    // A file that cannot be read or does not build is the author's to fix.
    if (failed_at == bundler::BuildStep::read || failed_at == bundler::BuildStep::parse)
      return Served{{}, nullptr, true, false};
    return built.error();
  }
  return Served{built->code, &printed_.text, false, true};
}

void answerPrintedModule(const Request& request, Response& response, std::string_view text, options::Loader loader) {
  constexpr size_t kTaggedBelow = 65536;
  if (text.empty()) {
    response.setStatus(204);
    return;
  }
  const bool tagged = text.size() < kTaggedBelow || loader == options::Loader::css || loader == options::Loader::json;
  answerBody(request, response, text, tagged ? etagFor(text) : std::string(), true);
}

Result<std::unique_ptr<OnDemand>> OnDemand::make(const bundler::BuildSession& session, logger::Log& log,
                                                 watcher::Watcher* watcher) {
  std::unique_ptr<bundler::Bundler> bundler = QIR_TRY(bundler::Bundler::make(session, log));
  try {
    return std::unique_ptr<OnDemand>(new OnDemand(std::move(bundler), watcher));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<Outcome> OnDemand::respond(const Request& request, Response& response, logger::Log& log) {
  ServingBuilds& builds = builds_;
  watcher::Watcher* watcher = watcher_;
  ModuleCache* modules = &modules_;
  if (!isServedMethod(request.method)) {
    response.setStatus(404);
    return Outcome::answered;
  }
  bundler::Bundler& bundler = builds.bundler();
  const bundler::BuildSession& session = bundler.session();
  const options::BundleOptions& opts = session.options();
  const std::string_view top_level_dir = session.fs().top_level_dir;

  std::string_view path = request.path();
  std::string_view prefix = opts.routes.asset_prefix;
  if (!prefix.empty() && prefix.front() == '/') prefix.remove_prefix(1);
  if (!prefix.empty() && path.starts_with(prefix)) path.remove_prefix(prefix.size());

  if (path == "__runtime.js") {
    ServeResult result{options::OutputFile::initBuf(std::string(runtime::script()), "__runtime.js"),
                       MimeType{"text/javascript;charset=utf-8", MimeCategory::javascript}};
    renderServeResult(request, response, result, watcher);
    return Outcome::answered;
  }

  // A path longer than the server can name, or with a name longer than the
  // system's, is no file of the project.
  if (!namesAFile(path)) return Error::ModuleNotFound;
  std::array<char, fs::kMaxPathLength + 1> buffer;
  auto absolute = resolve_path::joinAbsStringBuf(top_level_dir, buffer, {path});
  if (!absolute.ok() || !absolute->starts_with(top_level_dir)) return Error::ModuleNotFound;

  // A ".entry" path of a JavaScript-like file stands for the module that
  // starts the page named without ".entry", when the framework has a client.
  const options::Framework* framework = opts.framework ? &*opts.framework : nullptr;
  const bool client_entries = framework && framework->resolved && !framework->client_entry_point.empty();
  std::string_view wanted = *absolute;
  js_ast::ImportKind kind = js_ast::ImportKind::stmt;
  std::array<char, fs::kMaxPathLength + 1> page_buffer;
  if (client_entries && options::isJavaScriptLike(session.loaderOf(*absolute))) {
    auto page = QIR_TRY(bundler::ClientEntryPoint::pagePathOf(fs::PathName::init(*absolute), page_buffer));
    if (page) {
      wanted = *page;
      kind = js_ast::ImportKind::entry_point;
    }
  }

  // Resolution messages belong to this request.
  auto resolved = bundler.resolver().resolve(top_level_dir, wanted, kind, log);
  // A package that Node.js finds in a node_modules folder above the project
  // (npm links a workspace's packages at its root) is served by its path
  // below the project's node_modules, as its importers name it, and built
  // as found there, so that its own imports lead the same way.
  std::string above;
  if (!resolved.ok() && resolved.error() == Error::ModuleNotFound && wanted.starts_with(top_level_dir) &&
      wanted.substr(top_level_dir.size()).starts_with("node_modules/")) {
    for (std::string_view dir : resolver::ancestorDirectories(top_level_dir)) {
      above.assign(dir).append(wanted.substr(top_level_dir.size()));
      auto found = bundler.resolver().resolve(top_level_dir, above, kind, log);
      if (!found.ok() || found->is_external) continue;
      resolved = std::move(found);
      resolved->paths.primary = fs::Path(above);
      break;
    }
  }
  if (!resolved.ok()) return resolved.error();
  if (!resolved->is_external && above.empty() && !insideProject(resolved->paths.primary.text, top_level_dir)) {
    // A package linked into the project's node_modules from outside it (a
    // workspace's) is served, watched and built as found there, so that
    // its own imports lead through the link too.
    std::string_view found = resolver::pathFoundInNodeModules(resolved->paths.primary, top_level_dir);
    if (found.empty()) return Error::ModuleNotFound;
    resolved->paths.primary = fs::Path(found);
  }
  std::string_view file = resolved->paths.primary.text;

  std::string_view ext = options::extensionOf(file);
  options::Loader loader = session.loaderOf(file);

  if (loader == options::Loader::file) {
    int fd = QIR_TRY(platform::openFileAt(platform::kNoFd, file));
    auto status = platform::fstatFd(fd);
    if (!status.ok()) {
      platform::closeFd(fd);
      return status.error();
    }
    const struct stat& st = *status;
    // The resolver may still know a file that has just become a directory.
    if (!S_ISREG(st.st_mode)) {
      platform::closeFd(fd);
      return Error::ModuleNotFound;
    }
    const std::string served_path(file);
    ServeResult result{options::OutputFile::initFile(fd, served_path, static_cast<uint64_t>(st.st_size)), {}};
    result.file.mtime = static_cast<__int128>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    result.mime_type = MimeType::byExtension(ext.empty() ? ext : ext.substr(1));
    renderServeResult(request, response, result, watcher);
    return Outcome::answered;
  }

  const bool starts_page =
      client_entries && options::isJavaScriptLike(loader) && resolved->import_kind == js_ast::ImportKind::entry_point;
  const bundler::ClientEntryPoint* page_start = nullptr;
  if (starts_page) page_start = QIR_TRY(builds.pageStart(file, framework->client_entry_point));

  // A module of one file, kept while the file stays what it was; a
  // stylesheet joins other files, a page's start is generated.
  std::optional<ModuleCache::FileIdentity> identity;
  uint64_t generation = 0;
  if (modules && !starts_page && !resolved->is_external && loader != options::Loader::css) {
    generation = modules->generation();
    identity = ModuleCache::FileIdentity::of(file);
    if (identity) {
      if (ModuleCache::Kept kept = modules->find(file, *identity)) {
        response.addHeader("Content-Type", mimeForBuild(loader, file, opts).value);
        answerBody(request, response, kept->text, kept, kept->etag, true);
        return Outcome::answered;
      }
    }
  }

  // Watched before the answer goes out: a client may ask for a rebuild as
  // soon as it has the module.
  if (!starts_page) watchBuiltFile(watcher, file, loader);
  response.addHeader("Content-Type", mimeForBuild(loader, file, opts).value);
  auto served = builds.build(*resolved, loader, log, watcher, page_start);
  if (!served.ok()) return served.error();
  if (served->failed) {
    // A source that vanished or became a directory since it was resolved
    // is not there: no build failed.
    if (!isRegularFile(file)) return Error::ModuleNotFound;
    sendBuildFailure(response, log);
    return Outcome::answered;
  }
  // Nothing printed, nothing answered: the server's 500 says so.
  if (!served->printed) return Outcome::declined;
  // Kept only when the build met nothing: its messages would be lost.
  if (identity && !served->body.empty() && !log.hasAny() && served->buffer &&
      served->buffer->data() == served->body.data() && served->buffer->size() == served->body.size()) {
    if (ModuleCache::Kept kept = modules->keep(file, *identity, *served->buffer, generation)) {
      answerBody(request, response, kept->text, kept, kept->etag, true);
      return Outcome::answered;
    }
  }
  answerPrintedModule(request, response, served->body, loader);
  // A generated module is no file to watch; the watcher still runs.
  if (starts_page && watcher && !served->body.empty() && !watcher->running()) QIR_TRY_VOID(watcher->start());
  return Outcome::answered;
}

}  // namespace qir::http
