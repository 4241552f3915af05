#include "css_scanner/css_bundler.h"

#include <unistd.h>

#include <charconv>
#include <deque>
#include <string>
#include <vector>

#include "css_scanner/css_writer.h"

namespace qir::css_scanner {
namespace {

// Through the writer interface, so one CSSWriter serves every output.
struct WriterOutput {
  Writer& to;
  Result<void> write(std::string_view bytes) { return to.writeAll(bytes); }
};

Result<void> writeId(Writer& out, uint32_t id) {
  char digits[10];
  auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
  return out.writeAll(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// `path` relative to the top-level directory (the whole path outside it).
std::string shownPath(const fs::FileSystem& fs, std::string_view path) {
  auto relative = fs.relativeTo(path);
  return std::string(relative.ok() ? *relative : path);
}

bool isRemote(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

/// The messages of one joined file, moved into the join's log on every way
/// out with their own copies of the lines and of the file's name: the read
/// buffer and the name go with the next file.
class FileMessages {
 public:
  FileMessages(const logger::Source& source, logger::Log& to) : log(to.level), source_(source), to_(to) {}
  ~FileMessages() {
    if (log.msgs.empty() && log.errors == 0 && log.warnings == 0) return;
    if (!log.msgs.empty()) {
      auto name = to_.ownText(source_.path.pretty);
      for (logger::Msg& msg : log.msgs) {
        if (msg.data.location) msg.data.location->file = name.ok() ? *name : std::string_view();
      }
    }
    log.appendToMaybeRecycled(to_, source_);
  }
  FileMessages(const FileMessages&) = delete;
  FileMessages& operator=(const FileMessages&) = delete;

  logger::Log log;

 private:
  const logger::Source& source_;
  logger::Log& to_;
};

/// A joined file's source: its path, named from the top-level directory,
/// over the read buffer.
logger::Source joinedSource(std::string_view path, std::string_view text, std::string_view relative) {
  logger::Source source = logger::Source::initPathString(path, text);
  source.path.pretty = relative;
  source.contents_is_recycled = true;
  return source;
}

}  // namespace

Result<void> CSSBundler::add(std::string_view path, logger::Log& log) {
  const uint32_t id = watcher::watchId(path);
  for (uint32_t seen : lists_.seen) {
    if (seen == id) return success();
  }
  if (watcher_) {
    auto watched = watcher_->addFile(path, id, options::Loader::css);
    if (!watched.ok()) {
      (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "Cannot read \"{s}\": {s}", path,
                            errorName(watched.error()));
      return watched.error();
    }
  }
  try {
    lists_.seen.push_back(id);
    lists_.order.push_back(CSSBundleLists::Joined{id, std::string(path)});
    lists_.queue.push_back(lists_.order.size() - 1);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return success();
}

Result<std::string_view> CSSBundler::read(uint32_t id, std::string_view path, logger::Log& log) {
  // Through the watcher's descriptor; a file it stopped watching meanwhile
  // (deleted, or saved by a rename) is read by its path.
  std::optional<watcher::Watcher::OpenedFile> watched;
  if (watcher_) watched = watcher_->openFile(id);
  Error failed = Error::None;
  if (watched) {
    auto got = fs_.fs.readFileWithHandle(lists_.text, path, std::nullopt, watched->fd);
    ::close(watched->fd);
    if (got.ok()) return got->contents;
    failed = got.error();
  } else {
    auto got = fs_.fs.readFile(lists_.text, path);
    if (got.ok()) {
      if (got->fd != fs::kNoFd) ::close(got->fd);
      return got->contents;
    }
    failed = got.error();
  }
  (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "Cannot read \"{s}\": {s}", path, errorName(failed));
  return failed;
}

Result<void> CSSBundler::collectImports(const logger::Source& source, std::vector<std::string>& imports,
                                        logger::Log& log) {
  FileMessages messages(source, log);
  StringOutput unused;
  CSSWriter<StringOutput> css(unused, linker_, source, messages.log, log);
  Scanner scanner(source, messages.log);
  return scanStylesheet(
      scanner,
      [&](const CSSChunk& chunk) -> Result<void> {
        if (chunk.kind != CSSChunkKind::import) return success();
        std::string_view suffix;
        resolver::Result target = QIR_TRY(css.resolveImport(chunk, suffix));
        // A stylesheet of another server cannot be joined.
        if (target.is_external || isRemote(chunk.import.text.text)) return success();
        try {
          imports.emplace_back(target.paths.primary.text);
        } catch (const std::bad_alloc&) {
          return Error::OutOfMemory;
        }
        return success();
      },
      true);
}

Result<CSSBundler::Written> CSSBundler::bundle(std::string_view root, uint32_t bundle_id, Writer& out,
                                               logger::Log& log) {
  lists_.seen.clear();
  lists_.queue.clear();
  lists_.order.clear();
  QIR_TRY_VOID(add(root, log));

  // Collect: the imports in front of each file's first rule, breadth first.
  while (!lists_.queue.empty()) {
    const size_t at = lists_.queue.front();
    lists_.queue.pop_front();
    // The entry is copied: adding files grows the list under it.
    const std::string path = lists_.order[at].path;
    std::string_view text = QIR_TRY(read(lists_.order[at].id, path, log));
    const std::string relative = shownPath(fs_, path);
    const logger::Source source = joinedSource(path, text, relative);
    std::vector<std::string> imports;
    QIR_TRY_VOID(collectImports(source, imports, log));
    // Added after the scan: the read buffer holds this file's text until then.
    for (const std::string& imported : imports) QIR_TRY_VOID(add(imported, log));
  }

  // Write: the imported files first, the root last.
  Written written;
  if (markers_) {
    QIR_TRY_VOID(out.writeAll("\n@supports (hmr-bid:"));
    QIR_TRY_VOID(writeId(out, bundle_id));
    QIR_TRY_VOID(out.writeAll(") {}\n"));
  }
  WriterOutput to{out};
  for (size_t i = lists_.order.size(); i-- > 0;) {
    const CSSBundleLists::Joined& file = lists_.order[i];
    std::string_view text = QIR_TRY(read(file.id, file.path, log));
    const std::string relative = shownPath(fs_, file.path);
    const logger::Source source = joinedSource(file.path, text, relative);
    if (markers_) {
      QIR_TRY_VOID(out.writeAll("\n@supports (hmr-wid:"));
      QIR_TRY_VOID(writeId(out, file.id));
      QIR_TRY_VOID(out.writeAll(") and (hmr-file:\""));
      QIR_TRY_VOID(out.writeAll(relative));
      QIR_TRY_VOID(out.writeAll("\") {}\n"));
    }
    QIR_TRY_VOID(out.writeAll("/* "));
    QIR_TRY_VOID(out.writeAll(relative));
    QIR_TRY_VOID(out.writeAll("*/\n"));
    FileMessages messages(source, log);
    CSSWriter<WriterOutput> css(to, linker_, source, messages.log, log);
    Scanner scanner(source, messages.log);
    QIR_TRY_VOID(scanStylesheet(scanner, [&](const CSSChunk& chunk) -> Result<void> {
      if (chunk.kind == CSSChunkKind::import) return success();
      return css.commitChunk(chunk);
    }));
    written.newlines += scanner.newline_count;
    written.bytes += css.written;
  }
  return written;
}

}  // namespace qir::css_scanner
