#pragma once
// The development server's stylesheets: a requested stylesheet is sent
// joined with every stylesheet it imports (each once, the imported ones
// first), its `@import` statements left out and its `url()` references
// rewritten. With hot reloading on, `@supports` marker rules name the
// joined stylesheet (hmr-bid) and each file in it (hmr-wid, hmr-file), so
// that the browser can find the sheet that holds a changed file. The same
// text answers an HTTP request and a hot-reload client's rebuild.
//
// Files are named by their watch ids; every joined file is watched.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "fs/fs.h"
#include "global/error.h"
#include "global/writer.h"
#include "linker/linker.h"
#include "logger/logger.h"
#include "watcher/watcher.h"

namespace qir::css_scanner {

/// The working lists of the stylesheet joins of one owner, kept (with their
/// capacity) from join to join: the ids seen, the ones still to scan, every
/// file in the order found and the text of the one read last.
struct CSSBundleLists {
  struct Joined {
    uint32_t id;
    std::string path;
  };
  std::vector<uint32_t> seen;
  std::deque<size_t> queue;
  std::vector<Joined> order;
  std::string text;
};

class CSSBundler {
 public:
  /// `watcher`: where the joined files are watched and read through (none:
  /// read by path, nothing watched). `markers`: the hot-reload rules.
  /// `lists`: the owner's, used by one join at a time.
  CSSBundler(linker::Linker& linker, fs::FileSystem& fs, watcher::Watcher* watcher, bool markers,
             CSSBundleLists& lists)
      : linker_(linker), fs_(fs), watcher_(watcher), markers_(markers), lists_(lists) {}

  struct Written {
    /// Line feeds of the joined stylesheets.
    uint64_t newlines = 0;
    /// Bytes of the stylesheets' texts (markers and comments not counted).
    uint64_t bytes = 0;
  };

  /// Writes the stylesheet at `root` (absolute) and everything it imports
  /// into `out`, under the bundle id `bundle_id`. Messages go to `log`,
  /// with their own copies of the lines and names they show.
  /// SyntaxError, a resolution's or a read's error, or the writer's; what
  /// was written before stays written.
  Result<Written> bundle(std::string_view root, uint32_t bundle_id, Writer& out, logger::Log& log);

 private:
  /// Adds one stylesheet (once), watching it.
  Result<void> add(std::string_view path, logger::Log& log);
  /// The text of the stylesheet `id` at `path`, valid until the next read.
  Result<std::string_view> read(uint32_t id, std::string_view path, logger::Log& log);
  /// The stylesheets that the `@import`s in front of the first rule of
  /// `source` name, resolved, added to `imports`.
  Result<void> collectImports(const logger::Source& source, std::vector<std::string>& imports, logger::Log& log);

  linker::Linker& linker_;
  fs::FileSystem& fs_;
  watcher::Watcher* watcher_;
  bool markers_;
  CSSBundleLists& lists_;
};

}  // namespace qir::css_scanner
