/*
 * Turns one queued item into staged output files, two of them when a page gets a generated client
 * entry. build picks the modules and their order; buildOne settles a module's output path, runs it
 * through buildFile and stages the code. The linker collects imports in found_, which is handed to
 * share while modules are linked and again at the end. That list and the two buffers are reused,
 * so a builder takes one item at a time. Outputs hold views into texts the builder keeps, so it
 * must outlive them.
 */
#include "bundler/file_builder.h"

#include "bundler/build_file.h"
#include "bundler/build_session.h"
#include "options/output_path.h"
#include "js_ast/store.h"
#include "platform/files.h"
#include "platform/time.h"
#include "string_immutable/wyhash.h"

namespace qir::bundler {
// The linker is bound to found_ and found_keys_ for good, so they are declared before it in the
// class and are emptied, not replaced, between items.
FileBuilder::FileBuilder(const BuildSession& session, resolver::Resolver& resolver, linker::ResolveCache& shared,
                         linker::SourceFormCache& forms, logger::Log& resolution_log)
    : session_(session),
      resolution_log_(resolution_log),
      linker_(session.options(), session.fs(), found_, resolver, found_keys_),
      names_(session.fs()) {
  linker_.resolve_cache = &shared;
  linker_.source_forms = &forms;
}

options::Loader FileBuilder::loaderOf(std::string_view path) const {
  return session_.options().loaderFor(options::extensionOf(path));
}

// A deque does not move its elements when it grows at the end, so views returned earlier stay
// valid; in a vector, short strings would move along with their text.
std::string_view FileBuilder::keep(std::string text) { return kept_.emplace_back(std::move(text)); }

void FileBuilder::build(const resolver::Result& item, bool wrap, fs::OutputWriter& writer, BuiltFile& out,
                        const ShareFound& share) {
  // Starting empty for each item makes out.found count this item's imports alone.
  found_.clear();
  found_keys_.clear();

  // An error and a module without output both give false: the error value is dropped here, and
  // what remains of it is the messages in out.log.
  auto append = [&](Result<std::optional<options::OutputFile>> built) {
    if (!built.ok() || !*built) return false;
    out.outputs.push_back(std::move(**built));
    return true;
  };

  const std::string_view path = item.paths.primary.text;
  const options::Loader loader = loaderOf(path);
  const options::BundleOptions& options = session_.options();
  const options::Framework* framework = options.framework ? &*options.framework : nullptr;
  if (wrap && item.import_kind == js_ast::ImportKind::entry_point && isJavaScriptLike(loader) && framework &&
      !framework->client_entry_point.empty()) {
    auto entry = std::make_unique<ClientEntryPoint>();
    auto generated = entry->generate(session_.fs().top_level_dir, fs::PathName::init(path), framework->client_entry_point);
    if (!generated.ok()) {
      (void)out.log.addErrorFmt(nullptr, logger::Loc::empty(), "Cannot make the client entry of \"{s}\": {s}",
                                relativeName(path), errorName(generated.error()));
      return;
    }
    // Only the pointer moves into the vector, so this reference holds even when the vector grows
    // later.
    const ClientEntryPoint& made = *client_entries_.emplace_back(std::move(entry));
    // Stopping here leaves the page unbuilt, skips the last share and leaves out.found as it was.
    if (!append(buildOne(item, writer, &made, share, out))) return;
    // The page goes on as a copy with the kind of a plain import, since the generated module now
    // stands as the entry point.
    resolver::Result page = item;
    page.import_kind = js_ast::ImportKind::stmt;
    append(buildOne(page, writer, nullptr, share, out));
  } else {
    append(buildOne(item, writer, nullptr, share, out));
  }
  // What the linker found after the last share (a stylesheet's imports).
  share(found_);
  out.found = found_.size();
}

Result<std::optional<options::OutputFile>> FileBuilder::buildOne(const resolver::Result& item,
                                                                 fs::OutputWriter& writer,
                                                                 const ClientEntryPoint* entry,
                                                                 const ShareFound& share, BuiltFile& out) {
  // An external item gives an empty result, not an error, and nothing is read or staged.
  if (item.is_external) return std::optional<options::OutputFile>();
  logger::Log& log = out.log;
  std::string_view path = entry ? entry->path() : item.paths.primary.text;
  options::Loader loader = loaderOf(path);
  linker::Linker& linker = linker_;

  // Where the output goes is settled before anything is read; it never
  // replaces one of the build's inputs.
  // The caching bundler names a copied asset by its contents, as the
  // import paths that lead to it do.
  std::optional<std::string_view> hashed_name;
  if (!entry && loader == options::Loader::file && linker.cachesFiles()) {
    auto name = linker.getHashedFilename(fs::Path(path));
    if (!name.ok()) {
      (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "Cannot name \"{s}\" by its contents: {s}",
                            relativeName(path), errorName(name.error()));
      return name.error();
    }
    hashed_name = *name;
  }
  // The output's path and pathname are views of this text, so it is kept in the builder and not in
  // a local.
  std::string_view relative = keep(QIR_TRY(linker.outputPathOf(path, hashed_name)));
  // The file is registered before the check below, so that an output path landing on its own
  // source is refused too. A generated entry is not registered.
  if (!entry) writer.protect(path);
  if (std::optional<std::string_view> input = writer.inputAt(relative)) {
    (void)log.addErrorFmt(nullptr, logger::Loc::empty(),
                          "Refusing to overwrite the input file \"{s}\" with its own output", *input);
    return Error::PathAlreadyExists;
  }

  // Without a directory to write to (the code goes to standard output) an
  // asset is not copied, nor read.
  if (loader == options::Loader::file && writer.keepsInMemory()) {
    options::OutputFile file;
    file.loader = loader;
    file.input = fs::Path::init(relativeName(path));
    file.path = fs::Path::init(relative);
    file.value.kind = options::OutputFileContents::Kind::noop;
    return std::optional<options::OutputFile>(std::move(file));
  }
  // Other threads start on what a module imports while it is printed.
  auto share_found = [&](linker::ParseResult&, js_printer::PrinterOptions&, logger::Log&) -> Result<void> {
    // The list grows over the whole item: if the client entry found 2 imports and the page adds 3,
    // the page's call hands over all 5.
    if (!found_.empty()) share(found_);
    return success();
  };
  BuildInput input = projectFileInput(path, loader, relativeName(path), linker, &input_buffer_, entry);
  input.link = share_found;
  input.resolution_log = &resolution_log_;
  input.parse_time = &parse_time;
  auto built = buildFile(session_, input, print_buffer_, log);
  if (!built.ok()) return built.error();
  // Only ever raised, so a page that does not need the runtime cannot clear what its client entry
  // set.
  if (built->runtime_needed) out.runtime_needed = true;
  const std::string_view code = built->code;
  // The next module prints into the same buffer, so the code is staged before this call returns.
  auto staged = writer.stage(relative, code);
  if (!staged.ok()) {
    (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "Cannot write \"{s}\": {s}", relative,
                          errorName(staged.error()));
    return staged.error();
  }
  out.staged.push_back(std::move(*staged));

  options::OutputFile file;
  file.loader = loader;
  // The generated entry shows the page's neighbouring name under a namespace of its own, which
  // tells it apart from files on disk.
  file.input = fs::Path::initWithNamespace(relativeName(path), entry ? ClientEntryPoint::kNamespace : "file");
  file.path = fs::Path::init(relative);
  file.size = code.size();
  file.value.kind = options::OutputFileContents::Kind::move;
  file.value.file.pathname = relative;
  return std::optional<options::OutputFile>(std::move(file));
}

}  // namespace qir::bundler
