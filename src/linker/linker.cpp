#include "linker/linker.h"

#include <algorithm>
#include <limits>

#include "fs/resolve_path.h"
#include "linker/bundle_mapping.h"
#include "linker/commonjs_exports.h"
#include "linker/module_form.h"
#include "options/external.h"
#include "platform/files.h"
#include "string_immutable/wyhash.h"

namespace qir::linker {

using js_ast::ImportKind;
using js_ast::ImportRecord;

namespace {

constexpr std::string_view kRuntimePath = "<RUNTIME";

/// The import path of a module that a browser map disables where a
/// statement still needs one (`export * from`): a module of one default
/// export, an empty object. Imports, requires and import() of it print the
/// empty CommonJS module in place (is_disabled).
constexpr std::string_view kDisabledModule = "data:text/javascript,export default {}";

/// The directory of the package below node_modules that holds `path`
/// ("/p/node_modules/@s/n" for "/p/node_modules/@s/n/lib/a.js"); empty for a
/// file outside node_modules.
std::string_view packageDirOf(std::string_view path) {
  constexpr std::string_view kDir = "/node_modules/";
  size_t at = path.rfind(kDir);
  if (at == std::string_view::npos) return {};
  size_t end = at + kDir.size();
  size_t slash = path.find('/', end);
  if (slash != std::string_view::npos && path[end] == '@') slash = path.find('/', slash + 1);
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

Linker::Linker(const options::BundleOptions& options, fs::FileSystem& fs, ResolveQueue& resolve_queue,
               resolver::Resolver& resolver, ResolveResults& resolve_results)
    : options(&options),
      fs(&fs),
      resolve_queue(&resolve_queue),
      resolver(&resolver),
      resolve_results(&resolve_results) {
  auto joined = resolve_path::joinAbsString(fs.top_level_dir, "__runtime.js");
  runtime_file_path = joined.ok() ? std::string(*joined) : std::string(fs.top_level_dir) + "__runtime.js";
}

uint64_t Linker::queueKey(std::string_view path) const {
  std::string_view top = fs->top_level_dir;
  if (path.starts_with(top)) path.remove_prefix(top.size());
  return wyhash(0, path);
}

bool Linker::enqueue(const resolver::Result& result) {
  try {
    auto [it, inserted] = resolve_results->insert(queueKey(result.paths.primary.text));
    if (!inserted) return true;
    try {
      resolve_queue->push_back(result);
    } catch (const std::bad_alloc&) {
      resolve_results->erase(it);
      return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::string_view Linker::bundleUrl() const {
  if (!options->node_modules_bundle_url.empty()) return options->node_modules_bundle_url;
  return bundleUrlPath(*options->node_modules_bundle);
}

Result<fs::Path> Linker::runtimeImportPath(std::string_view dir, js_ast::Arena& arena) {
  return generateImportPath(dir, runtime_file_path, false, arena);
}

namespace {

/// Whether record `index` is one the parser made for the file's JSX (its
/// runtime's import), which stands at no place in the text.
bool importedForJSX(const js_ast::ModuleAst& ast, uint32_t index) {
  return std::any_of(ast.parts.begin(), ast.parts.end(), [&](const js_ast::Part& part) {
    return part.tag == js_ast::Part::Tag::jsx_import &&
           std::find(part.import_record_indices.begin(), part.import_record_indices.end(), index) !=
               part.import_record_indices.end();
  });
}

}  // namespace

std::string Linker::installedPackageDir(std::string_view dir, std::string_view specifier) const {
  size_t name_end = specifier.find('/');
  if (specifier.starts_with('@') && name_end != std::string_view::npos) name_end = specifier.find('/', name_end + 1);
  std::string_view name = specifier.substr(0, name_end);
  for (std::string_view at = dir; !at.empty();) {
    std::string candidate = std::string(at == "/" ? "" : at) + "/node_modules/" + std::string(name);
    if (platform::statPath(candidate + "/package.json").ok()) {
      auto relative = fs->relativeTo(candidate);
      return relative.ok() ? std::string(*relative) : candidate;
    }
    if (at == "/") break;
    size_t slash = at.rfind('/');
    at = slash == 0 ? std::string_view("/") : at.substr(0, slash == std::string_view::npos ? 0 : slash);
  }
  return {};
}

Result<void> Linker::reportNotFound(const logger::Source& source, std::string_view dir,
                                    const js_ast::ModuleAst& ast, const ImportRecord& record, uint32_t index,
                                    logger::Log& log) {
  std::string_view path = record.path.text;
  std::string_view fmt = "Could not resolve: \"{s}\". Maybe you need to \"npm install\" (or yarn/pnpm)?";
  // Every "node:" name is one of Node.js's own modules.
  const bool node_builtin = path.starts_with("node:") || options::ExternalModules::isNodeBuiltin(path);
  std::string installed_fmt;
  if (fs::isPathSpecifier(path)) {
    fmt = "Could not resolve: \"{s}\"";
  } else if (options->platform == options::Platform::browser && node_builtin) {
    fmt = "Could not resolve: \"{s}\". Try setting --platform=\"node\"";
  } else if (std::string package_dir = installedPackageDir(dir, path); !package_dir.empty()) {
    // Installing it again would not help: its package.json names no file
    // that is there for this path.
    installed_fmt = "Could not resolve: \"{s}\". Its package is installed in \"" + package_dir +
                    "\", which has no file for it (see the package's \"exports\" and \"main\")";
    fmt = installed_fmt;
  }
  if (!importedForJSX(ast, index))
    return log.addResolveError(&source, record.range, fmt, path, static_cast<uint8_t>(record.kind));
  // The import stands in no line of the file (a location would show its
  // first line): the note names the file and what to do.
  std::string text = "The JSX of ";
  text += source.path.pretty;
  text += " imports its runtime from \"";
  text += path;
  text += "\": install that package, or name another with \"jsxImportSource\" in tsconfig.json (or "
          "--jsx-import-source)";
  logger::Data note{QIR_TRY(log.ownText(text)), std::nullopt};
  std::span<const logger::Data> notes = QIR_TRY(log.ownNotes(std::span<const logger::Data>(&note, 1)));
  return log.addResolveError(nullptr, record.range, fmt, path, static_cast<uint8_t>(record.kind), notes);
}

Result<Linker::RecordOutcome> Linker::linkRecord(const fs::Path& file_path, ParseResult& result, uint32_t index,
                                                 std::vector<uint32_t>& externals, std::string_view dir,
                                                 std::string_view dir_with_slash, logger::Log& log,
                                                 logger::Log& resolution_log) {
  js_ast::ModuleAst& ast = result.ast;
  ImportRecord& record = ast.import_records[index];

  if (record.path.text == kRuntimePath) {
    if (options->node_modules_bundle) {
      record.path.text = bundleUrl();
      // The printer reads the split of the text it prints.
      record.path.name = fs::PathName::init(record.path.text);
      return RecordOutcome::done;
    }
    record.path = QIR_TRY(runtimeImportPath(dir, *result.arena));
    ast.runtime_import_index = index;
    ast.runtime_needed = true;
    return RecordOutcome::done;
  }

  auto resolved = resolveImport(dir, record.path.text, record.kind, resolution_log);
  if (!resolved.ok()) {
    if (resolved.error() == Error::ModuleNotFound && record.errors_handled &&
        record.kind == js_ast::ImportKind::require) {
      // How packages load optional dependencies (follow-redirects' "debug"):
      // Node.js throws from the call, which the try block around it catches.
      record.is_missing = true;
      QIR_TRY_VOID(log.addRangeWarningFmt(
          &result.source, record.range,
          "Could not resolve: \"{s}\" (its require is in a try block and throws when it runs)", record.path.text));
    } else if (resolved.error() == Error::ModuleNotFound) {
      QIR_TRY_VOID(reportNotFound(result.source, dir, ast, record, index, log));
    } else if (resolved.error() == Error::OutOfMemory) {
      return Error::OutOfMemory;
    } else {
      // Not a missing file but a failure on the way (an unreadable
      // directory, a path too long): the user must hear of it.
      QIR_TRY_VOID(log.addRangeErrorFmt(&result.source, record.range, "Could not resolve \"{s}\": {s}",
                                        record.path.text, errorName(resolved.error())));
    }
    return RecordOutcome::next_record;
  }
  const resolver::Result& target = *resolved;

  // A data: URL carries the module itself: browsers and Node.js load it as
  // written, and there is no file to read or build.
  if (target.paths.primary.namespace_ == "dataurl") return RecordOutcome::done;

  if (target.paths.primary.is_disabled) {
    record.path = fs::Path(kDisabledModule, "dataurl");
    record.path.pretty = target.paths.primary.pretty;
    record.is_disabled = true;
    if (record.kind == ImportKind::stmt || record.kind == ImportKind::dynamic) {
      record.wrap_commonjs = true;
      ast.runtime_needed = true;
    }
    return RecordOutcome::done;
  }

  if (target.is_external) {
    // A CommonJS module's require of a module outside the build is Node.js's
    // own, made when the call runs: the module may be optional, and Node.js's
    // ES resolution refuses paths its require takes ("lodash/fp/get").
    // Node.js's built-ins stay imports, which are always there.
    if (record.kind == ImportKind::require && options->platform == options::Platform::node &&
        ast.exports_kind == js_ast::ExportsKind::cjs && !record.path.text.starts_with("node:") &&
        !options::ExternalModules::isNodeBuiltin(record.path.text))
      record.is_lazy_require = true;
    try {
      externals.push_back(index);
    } catch (const std::bad_alloc&) {
      // The index is left out; the record stays as written anyway.
    }
    return RecordOutcome::done;
  }

  std::string_view target_path = target.paths.primary.text;
  fs::PathName target_name = fs::PathName::init(target_path);
  std::optional<options::Loader> loader;
  if (auto it = options->loaders.find(std::string(target_name.ext)); it != options->loaders.end()) loader = it->second;
  if (!loader && cachesFiles()) loader = options::Loader::file;
  bool javascript_like = loader && options::isJavaScriptLike(*loader);

  // Only modules of the JavaScript family are in the node_modules bundle:
  // a package's stylesheet, JSON file or asset is linked as a file.
  if (options->node_modules_bundle && javascript_like) {
    BundleOutcome outcome = QIR_TRY(mapIntoBundle(*this, result, index, target, log, resolution_log));
    if (outcome == BundleOutcome::mapped) return RecordOutcome::done;
  }

  if (options->resolve_mode != api::ResolveMode::lazy) {
    if (!enqueue(target)) return RecordOutcome::next_record;
  }

  // A JSON file is written out as a JavaScript module of its value.
  if (loader == options::Loader::json) record.drops_attributes = true;
  bool hashed = cachesFiles() && loader == options::Loader::file;
  auto path = generateImportPath(dir_with_slash, importedPathOf(target), hashed, *result.arena);
  if (!path.ok()) return RecordOutcome::next_record;
  record.path = *path;

  if (loader == options::Loader::css && css_import_callback) css_import_callback(target, record, dir_with_slash);
  // A browser loads no image as a module: the import gives the file's URL.
  if (record.kind == ImportKind::stmt && loader.value_or(options::Loader::file) == options::Loader::file)
    record.is_file_url = true;

  if (!javascript_like) return RecordOutcome::done;
  // The extension says it first, as it does to Node.js: ".cjs" is
  // CommonJS and ".mjs" an ES module whatever the package's "type".
  resolver::ModuleType type = target.module_type;
  if (target_name.ext == ".cjs" || target_name.ext == ".cts") type = resolver::ModuleType::cjs;
  if (target_name.ext == ".mjs" || target_name.ext == ".mts") type = resolver::ModuleType::esm;
  if (record.kind == ImportKind::require_resolve) return RecordOutcome::done;
  const bool in_package = target_path.find("/node_modules/") != std::string_view::npos;
  // A file of the project that nothing types is what its text holds.
  const bool project_commonjs = !in_package && (type == resolver::ModuleType::cjs ||
                                                (type == resolver::ModuleType::unknown &&
                                                 sourceFormOf(target_path) == SourceForm::commonjs));
  // A CommonJS file of the project may be an entry point, which runs as it
  // loads: loaded to be required, its module waits for the require. (The
  // script engine's modules are all imported; none runs as it loads.)
  if (project_commonjs && options->platform != options::Platform::embedded) {
    std::string text = std::string(record.path.text) + std::string(js_ast::kRequiredModuleFragment);
    record.path.text = result.arena->copyString(text);
  }

  // An import() of a CommonJS file too: it resolves to the module that
  // `__require` loads.
  if (record.kind == ImportKind::stmt || record.kind == ImportKind::dynamic) {
    bool wrap = false;
    switch (type) {
      case resolver::ModuleType::cjs: wrap = true; break;
      case resolver::ModuleType::esm: wrap = false; break;
      case resolver::ModuleType::unknown: {
        if (!in_package) {
          wrap = project_commonjs;
          break;
        }
        // A package without a module type is taken for CommonJS, except
        // where the import itself says it is an ES module: the file came
        // from the "module" field (its "main" fallback is the secondary
        // path), or an ES module of a package imports a file of that same
        // package. An ES module of one package importing another package
        // finds its CommonJS form as the app would; so does an ".mjs" file,
        // written for Node.js, for which such a file is CommonJS (the ES
        // face of a package of both forms re-exports its CommonJS files),
        // and a file that a "type": "module" of its own folder makes an ES
        // module (tslib's modules/index.js over its CommonJS tslib.js).
        std::string_view package = packageDirOf(target_path);
        wrap = !package.empty() && !target.paths.secondary &&
               (packageDirOf(file_path.text) != package || file_path.name.ext == ".mjs" ||
                resolver->moduleTypeOfDir(file_path.name.dirOrEmpty(), resolution_log) ==
                    resolver::ModuleType::esm);
        // Whatever the way there says (an "exports" condition beside
        // "require", a "module" field), a file that is CommonJS is printed
        // as CommonJS and read as such: Node.js decides a file's form by
        // its own name and "type", never by the conditions that led to it.
        if (!wrap && sourceFormOf(target_path) == SourceForm::commonjs) wrap = true;
        break;
      }
    }
    if (wrap) {
      record.wrap_commonjs = true;
      ast.runtime_needed = true;
      if (std::find(ast.export_star_records.begin(), ast.export_star_records.end(), index) !=
          ast.export_star_records.end())
        commonjs_star_targets_.emplace_back(index, std::string(target_path));
    }
  }
  return RecordOutcome::done;
}

std::string_view Linker::importedPathOf(const resolver::Result& target) const {
  // The server answers a file outside the project only by its path as
  // found in the project's node_modules, or as Node.js finds it in a
  // node_modules folder above the project (a workspace's root).
  if (options->serve) {
    std::string_view found = resolver::pathFoundInNodeModules(target.paths.primary, fs->top_level_dir);
    if (!found.empty()) return found;
    found = resolver::pathFromAncestorNodeModules(target.paths.primary, fs->top_level_dir, imported_path_);
    if (!found.empty()) return found;
  }
  return target.paths.primary.text;
}

SourceForm Linker::sourceFormOf(std::string_view path) {
  if (source_forms) return source_forms->formOf(path, form_buffer_);
  // A file that cannot be read here is not read by its own build either,
  // which says so.
  Result<SourceForm> form = sourceFormOfFile(path, form_buffer_);
  return form.ok() ? *form : SourceForm::script;
}

Result<resolver::Result> Linker::resolveImport(std::string_view dir, std::string_view path, js_ast::ImportKind kind,
                                               logger::Log& log) {
  if (!resolve_cache) return resolver->resolve(dir, path, kind, log);
  cache_key_.assign(dir);
  cache_key_ += '\0';
  cache_key_ += path;
  cache_key_ += static_cast<char>(kind);
  if (std::optional<resolver::Result> known = resolve_cache->find(cache_key_)) return std::move(*known);
  resolver::Result found = QIR_TRY(resolver->resolve(dir, path, kind, log));
  resolve_cache->add(cache_key_, found);
  return found;
}

std::optional<resolver::Result> ResolveCache::find(const std::string& key) const {
  const Shard& shard = shardOf(key);
  std::shared_ptr<const resolver::Result> known;
  {
    std::shared_lock hold(shard.lock);
    auto it = shard.results.find(key);
    if (it == shard.results.end()) return std::nullopt;
    known = it->second;
  }
  return *known;
}

void ResolveCache::add(const std::string& key, const resolver::Result& result) {
  Shard& shard = shardOf(key);
  // The entry is made before the lock is taken; linking it in allocates
  // nothing but a grown bucket array.
  Results made;
  made.emplace(key, std::make_shared<const resolver::Result>(result));
  Results::node_type node = made.extract(made.begin());
  std::unique_lock hold(shard.lock);
  shard.results.insert(std::move(node));
}

Result<void> Linker::link(const fs::Path& file_path, ParseResult& result, logger::Log& log,
                          logger::Log& resolution_log) {
  js_ast::ModuleAst& ast = result.ast;
  if (!result.arena) return Error::Unexpected;
  std::string_view dir = file_path.name.dirOrEmpty();
  std::string_view dir_with_slash = file_path.text.substr(0, std::min(dir.size() + 1, file_path.text.size()));

  // The injected modules, as absolute paths: linked like the file's own
  // imports, they lead to the same files from every directory. An injected
  // module does not import itself.
  if (!options->inject.empty() && options::isJavaScriptLike(result.loader) && result.loader != options::Loader::json &&
      std::find(options->inject.begin(), options->inject.end(), file_path.text) == options->inject.end())
    QIR_TRY_VOID(prependImports(result, options->inject));

  std::vector<uint32_t> externals;
  commonjs_star_targets_.clear();
  if (options::isJavaScriptLike(result.loader)) {
    for (uint32_t i = 0; i < ast.import_records.size(); i++) {
      QIR_TRY(linkRecord(file_path, result, i, externals, dir, dir_with_slash, log, resolution_log));
    }
  }
  externals.shrink_to_fit();
  ast.external_import_indices = std::move(externals);

  // An ES module's names are fixed before any of its code runs, and a
  // CommonJS module's exports are set as it runs: `export *` re-exports the
  // names a scan of its text finds, as Node.js does. With none found it is
  // written as it is, which still re-exports an ES module taken for
  // CommonJS.
  ast.commonjs_star_names.clear();
  for (const auto& [index, target] : commonjs_star_targets_) {
    std::vector<std::string> names = QIR_TRY(commonJSExportNames(*fs, *resolver, target, resolution_log));
    // The module's own exports and an earlier star's names stay theirs.
    std::erase_if(names, [&](const std::string& name) {
      for (const auto& [alias, named] : ast.named_exports)
        if (alias == name) return true;
      for (const js_ast::CommonJSStarNames& earlier : ast.commonjs_star_names)
        if (std::find(earlier.names.begin(), earlier.names.end(), name) != earlier.names.end()) return true;
      return false;
    });
    if (!names.empty()) ast.commonjs_star_names.push_back(js_ast::CommonJSStarNames{index, std::move(names)});
  }
  for (uint32_t index : ast.export_star_records) {
    if (index >= ast.import_records.size() || !ast.import_records[index].wrap_commonjs) continue;
    if (std::any_of(ast.commonjs_star_names.begin(), ast.commonjs_star_names.end(),
                    [&](const js_ast::CommonJSStarNames& s) { return s.import_record_index == index; }))
      continue;
    const ImportRecord& r = ast.import_records[index];
    QIR_TRY_VOID(log.addWarning(&result.source, r.range.loc,
                                 "export * from a module taken for CommonJS re-exports none of its names, which are "
                                 "known only once it runs: name them (export { a, b } from ...)"));
  }

  bool wraps = false;
  for (const ImportRecord& r : ast.import_records) wraps = wraps || r.wrap_commonjs;
  if (wraps) QIR_TRY_VOID(addRequireHelperImport(result, dir));

  if (ast.runtime_needed && !ast.runtime_import_index) {
    if (ast.import_records.size() >= std::numeric_limits<uint32_t>::max()) return Error::OutOfMemory;
    ImportRecord record;
    record.range = logger::Range::none();
    record.kind = ImportKind::stmt;
    record.path = QIR_TRY(runtimeImportPath(dir, *result.arena));
    try {
      ast.import_records.push_back(record);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
  }
  return success();
}

Result<void> prependImports(ParseResult& result, std::span<const std::string> paths) {
  using namespace js_ast;
  js_ast::ModuleAst& ast = result.ast;
  if (paths.empty()) return success();
  try {
    Part part;
    const uint32_t source_index = result.source.index;
    for (const std::string& path : paths) {
      ImportRecord record;
      record.range = logger::Range::none();
      record.kind = ImportKind::stmt;
      record.path = fs::Path(result.arena->copyString(path));
      uint32_t record_index = static_cast<uint32_t>(ast.import_records.size());
      ast.import_records.push_back(record);
      Ref ns(static_cast<uint32_t>(ast.symbols.size()), source_index);
      ast.symbols.push_back(Symbol("import_injected", Symbol::Kind::other));
      S::Import imp;
      imp.namespace_ref = ns;
      imp.import_record_index = record_index;
      imp.is_single_line = true;
      part.stmts.append(*result.arena, Stmt::alloc(imp, logger::Loc{-1}));
      part.import_record_indices.push_back(record_index);
    }
    ast.parts.insert(ast.parts.begin(), std::move(part));
    // Part indices of the file moved up by one.
    for (auto& [ref, parts] : ast.top_level_symbol_parts)
      for (uint32_t& p : parts) p++;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return success();
}

Result<void> Linker::addRequireHelperImport(ParseResult& result, std::string_view dir) {
  using namespace js_ast;
  js_ast::ModuleAst& ast = result.ast;
  using RT = js_ast::runtime::Imports;
  // Already imported from the runtime?
  if (auto ref = ast.runtime_imports.refs[RT::__require]) {
    for (const auto& [imported, named] : ast.named_imports) {
      if (imported == *ref && named.alias == RT::kNames[RT::__require] &&
          named.import_record_index < ast.import_records.size() &&
          ast.import_records[named.import_record_index].is_runtime_import)
        return success();
    }
  }
  try {
    Arena& arena = *result.arena;
    // A name of its own: the file may declare "__require" itself.
    std::string name(RT::kNames[RT::__require]);
    auto taken = [&](std::string_view candidate) {
      for (const Symbol& s : ast.symbols)
        if (s.original_name == candidate) return true;
      return false;
    };
    for (int n = 2; taken(name); n++) name = std::string(RT::kNames[RT::__require]) + std::to_string(n);
    std::string_view kept_name = arena.copyString(name);

    uint32_t source_index = result.source.index;
    Ref helper(static_cast<uint32_t>(ast.symbols.size()), source_index);
    Symbol helper_symbol(kept_name, Symbol::Kind::import);
    helper_symbol.use_count_estimate = 1;
    ast.symbols.push_back(helper_symbol);
    Ref ns(static_cast<uint32_t>(ast.symbols.size()), source_index);
    ast.symbols.push_back(Symbol("import___runtime", Symbol::Kind::other));

    ImportRecord record;
    record.range = logger::Range::none();
    record.kind = ImportKind::stmt;
    record.is_runtime_import = true;
    if (options->node_modules_bundle) {
      record.path = fs::Path(bundleUrl());
    } else {
      record.path = QIR_TRY(runtimeImportPath(dir, arena));
    }
    uint32_t record_index = static_cast<uint32_t>(ast.import_records.size());
    ast.import_records.push_back(record);
    if (!ast.runtime_import_index) ast.runtime_import_index = record_index;
    ast.runtime_needed = true;

    std::string_view alias = RT::kNames[RT::__require];
    S::Import imp;
    imp.namespace_ref = ns;
    imp.items.append(arena, ClauseItem{alias, logger::Loc{-1}, LocRef{logger::Loc{-1}, helper}, alias});
    imp.import_record_index = record_index;
    imp.is_single_line = true;
    Part part;
    part.stmts.append(arena, Stmt::alloc(imp, logger::Loc{-1}));
    part.declared_symbols.push_back(DeclaredSymbol{helper, true});
    part.import_record_indices.push_back(record_index);
    ast.parts.insert(ast.parts.begin(), std::move(part));
    // Part indices of the file moved up by one.
    for (auto& [ref, parts] : ast.top_level_symbol_parts)
      for (uint32_t& p : parts) p++;
    ast.top_level_symbol_parts[helper].push_back(0);

    NamedImport named;
    named.alias = alias;
    named.alias_loc = logger::Loc{-1};
    named.namespace_ref = ns;
    named.import_record_index = record_index;
    ast.named_imports.emplace_back(helper, named);
    ast.runtime_imports.refs[RT::__require] = helper;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return success();
}

}  // namespace qir::linker
