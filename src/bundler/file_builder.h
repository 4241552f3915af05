#pragma once
// The build of one queued file on one thread: read, parse, link, print and
// write it. Each thread of a build has its own builder (input and print
// buffers, a linker that collects the file's imports instead of queueing
// them, texts that outputs point at), so that files build side by side; the
// bundler merges what they found into its queue. A builder reads its
// session, never the bundler.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bundler/build_file.h"
#include "bundler/client_entry.h"
#include "bundler/relative_names.h"
#include "fs/output_writer.h"
#include "global/error.h"
#include "js_ast/arena.h"
#include "js_printer/writer.h"
#include "linker/linker.h"
#include "linker/parse_result.h"
#include "logger/logger.h"
#include "options/output_file.h"
#include "resolver/resolver.h"

namespace qir::bundler {

/// What building one queued file gave.
struct BuiltFile {
  /// In build order: a page's client entry module first, then the page.
  std::vector<options::OutputFile> outputs;
  /// The file's messages, with their own copies of the lines they show.
  logger::Log log;
  /// How many files it imports (handed to `share`, in link order, each
  /// once); 0 when it failed before its last module was built.
  size_t found = 0;
  /// One of its modules imports the runtime script.
  bool runtime_needed = false;
  /// Its outputs, written but not yet named: the build names them once
  /// every file built.
  std::vector<fs::OutputWriter::Staged> staged;
};

class FileBuilder {
 public:
  /// A builder of `session`'s files whose linker resolves with `resolver`
  /// (the thread's) and shares the resolutions of `shared` and the module
  /// forms of `forms` with the other threads of the build. What resolving
  /// meets on the way goes to `resolution_log`, which every thread of the
  /// build shares (a file's own messages stay the file's).
  FileBuilder(const BuildSession& session, resolver::Resolver& resolver, linker::ResolveCache& shared,
              linker::SourceFormCache& forms, logger::Log& resolution_log);
  FileBuilder(const FileBuilder&) = delete;
  FileBuilder& operator=(const FileBuilder&) = delete;

  /// Builds `item` and stages its outputs in `writer`. With `wrap`, an entry point that is a
  /// JavaScript-like page first gets its client entry module built, then
  /// itself as an ordinary module (none of the two when the generated module
  /// gives no output). A file that fails gives no output; its messages say
  /// why.
  /// `share` is handed the imports found so far as soon as a module is
  /// linked, before it is printed and written, so that other threads can
  /// start on them, and once more when the file is done (it sees the
  /// imports it was handed before again, in the same order, first).
  using ShareFound = std::function<void(const linker::ResolveQueue&)>;
  void build(const resolver::Result& item, bool wrap, fs::OutputWriter& writer, BuiltFile& out,
             const ShareFound& share);

  /// `path` relative to the working directory, kept as long as the builder.
  std::string_view relativeName(std::string_view path) { return names_.of(path); }

  /// Nanoseconds spent reading and parsing.
  __int128 parse_time = 0;

 private:
  Result<std::optional<options::OutputFile>> buildOne(const resolver::Result& item, fs::OutputWriter& writer,
                                                      const ClientEntryPoint* entry, const ShareFound& share,
                                                      BuiltFile& out);
  std::string_view keep(std::string text);
  options::Loader loaderOf(std::string_view path) const;

  const BuildSession& session_;
  std::string input_buffer_;
  js_printer::BufferWriter print_buffer_;
  /// The current file's imports, as the linker found them.
  linker::ResolveQueue found_;
  linker::ResolveResults found_keys_;
  logger::Log& resolution_log_;
  linker::Linker linker_;
  std::deque<std::string> kept_;
  RelativeNames names_;
  /// Generated modules stay alive as long as the outputs that name them.
  std::vector<std::unique_ptr<ClientEntryPoint>> client_entries_;
};

}  // namespace qir::bundler
