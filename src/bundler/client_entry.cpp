/*
 * Generates the client entry module of a page and maps paths both ways between a page and its
 * ".entry" module. `generate` escapes the three texts it pastes, formats them into the template,
 * has `entryPathOf` build the module's path, and only then points `source` at the record's own
 * buffers. `pagePathOf` undoes the naming but joins no top-level directory, so a relative path
 * stays relative.
 */
#include "bundler/client_entry.h"

#include <cstring>

#include "fs/resolve_path.h"
#include "global/fmt.h"
#include "global/writer.h"
#include "js_printer/literals.h"
#include "js_printer/writer.h"
#include "string_mutable/mutable_string.h"

namespace qir::bundler {
namespace {

// "{{" and "}}" are single braces; each "{s}" takes the next argument: the
// framework's client entry, then the page's directory and file name.
constexpr std::string_view kTemplate =
    "var lastErrorHandler = globalThis.onerror;\n"
    "var loaded = {{boot: false, entry: false, onError: null}};\n"
    "if (!lastErrorHandler || !lastErrorHandler.__onceTag) {{\n"
    "  globalThis.onerror = function (evt) {{\n"
    "      if (this.onError && typeof this.onError == 'function') {{\n"
    "          this.onError(evt, loaded);\n"
    "      }}\n"
    "      console.error(evt.error);\n"
    "      debugger;\n"
    "  }};\n"
    "  globalThis.onerror.__onceTag = true;\n"
    "  globalThis.onerror.loaded = loaded;\n"
    "}}\n"
    "\n"
    "import boot from '{s}';\n"
    "loaded.boot = true;\n"
    "if ('setLoaded' in boot) boot.setLoaded(loaded);\n"
    "import * as EntryPoint from '{s}{s}';\n"
    "loaded.entry = true;\n"
    "\n"
    "if (!boot) {{\n"
    " const now = Date.now();\n"
    " debugger;\n"
    " const elapsed = Date.now() - now;\n"
    " if (elapsed < 1000) {{\n"
    "   throw new Error('Expected framework to export default a function. Instead, framework exported:', "
    "Object.keys(boot));\n"
    " }}\n"
    "}}\n"
    "\n"
    "boot(EntryPoint, loaded);";
// Counts the raw template, with doubled braces and "{s}" markers as written, so an edit that
// changes its length must change this number too.
static_assert(kTemplate.size() == 860);

}  // namespace

Result<std::string_view> ClientEntryPoint::entryPathOf(std::string_view top_level_dir, const fs::PathName& page,
                                                       std::span<char> buf) {
  std::string_view joined = QIR_TRY(resolve_path::joinAbsStringBuf(top_level_dir, buf, {page.dirOrEmpty(), page.base}));
  size_t len = joined.size();
  // Checked before either copy, as both append in place after the joined path: "/app/pages/index"
  // (16) with ".entry" (6) and ".tsx" (4) needs 26 bytes.
  if (len + kSuffix.size() + page.ext.size() > buf.size()) return Error::NameTooLong;
  std::memcpy(buf.data() + len, kSuffix.data(), kSuffix.size());
  len += kSuffix.size();
  std::memcpy(buf.data() + len, page.ext.data(), page.ext.size());
  len += page.ext.size();
  return std::string_view(buf.data(), len);
}

Result<std::optional<std::string_view>> ClientEntryPoint::pagePathOf(const fs::PathName& path, std::span<char> buf) {
  // The extension is already split off: index.entry.tsx has the base "index.entry", which is cut
  // to "index" below.
  if (!path.base.ends_with(kSuffix)) return std::optional<std::string_view>();
  std::string_view dir = path.dirWithTrailingSlash();
  std::string_view base = path.base.substr(0, path.base.size() - kSuffix.size());
  size_t len = dir.size() + base.size() + path.ext.size();
  if (len > buf.size()) return Error::NameTooLong;
  char* out = buf.data();
  std::memcpy(out, dir.data(), dir.size());
  std::memcpy(out + dir.size(), base.data(), base.size());
  std::memcpy(out + dir.size() + base.size(), path.ext.data(), path.ext.size());
  return std::optional<std::string_view>(std::string_view(out, len));
}

Result<void> ClientEntryPoint::generate(std::string_view top_level_dir, const fs::PathName& page,
                                        std::string_view client_entry_path) {
  // Cleared first, so that a call that fails leaves empty text and path, not those of the previous
  // page.
  code_len_ = 0;
  path_len_ = 0;
  source = logger::Source();

  escaped_texts_.reset();
  js_printer::WriterBase escaped(escaped_texts_);
  const std::string_view parts[] = {client_entry_path, page.dirWithTrailingSlash(), page.filename};
  // Only end offsets are kept while the buffer can still grow and move; the views are cut after
  // the last write. Lengths 4, 6 and 9 give ends 4, 10 and 19, so the second text is 6 bytes from
  // offset 4.
  size_t ends[3];
  for (size_t i = 0; i < 3; ++i) {
    js_printer::printUTF8ValueEscaped(escaped, parts[i], '\'');
    ends[i] = escaped_texts_.view().size();
  }
  if (escaped.first_error != Error::None) return escaped.first_error;
  std::string_view all = escaped_texts_.view();
  std::string_view boot = all.substr(0, ends[0]);
  std::string_view dir = all.substr(ends[0], ends[1] - ends[0]);
  std::string_view file = all.substr(ends[1], ends[2] - ends[1]);

  FixedBufferWriter code(code_, kCodeCapacity);
  QIR_TRY_VOID(format(code, kTemplate, boot, dir, file));
  std::string_view path = QIR_TRY(entryPathOf(top_level_dir, page, std::span<char>(path_, kPathCapacity)));

  // Set once both text and path have succeeded, and before `source` is made: `path()` and `code()`
  // would give empty views without them.
  code_len_ = code.size();
  path_len_ = path.size();
  source = logger::Source::initPathString(this->path(), this->code());
  source.path.namespace_ = kNamespace;
  return success();
}

}  // namespace qir::bundler
