// The development server's build of one file: into the response, never to
// disk, and only the requested file (its imports become URLs the browser
// asks for next).

#include "bundler/bundler.h"
#include "js_ast/arena.h"
#include "js_ast/ast.h"
#include "platform/files.h"

namespace qir::bundler {

namespace {

// The printed module of the thread's last serving build; it stays until the
// thread's next one, so the answer can send it without a copy.
js_printer::BufferWriter& servedBuffer() {
  static thread_local js_printer::BufferWriter buffer;
  return buffer;
}

// What development TSX (typed components, each element a call with its
// source position, wrapped for fast refresh) takes per byte of source, the
// most of any loader.
constexpr TreeBytesPerSourceByte kDevelopmentTsx{.exprs = 14, .identifiers = 0.5, .stmts = 2, .arena = 20};
// A symbol per 32 bytes (the parser's reserve) and about a scope per 64.
constexpr size_t kSourceBytesPerSymbol = 32;
constexpr size_t kSourceBytesPerScope = 64;
// Its printed text is about three times the source (buildFile's room).
constexpr size_t kPrintedBytesPerSourceByte = 3;

}  // namespace

void Bundler::prepareServing(size_t source_bytes, std::vector<platform::MemoryRange>& fresh) {
  reserveTreeMemory(source_bytes, kDevelopmentTsx, fresh);
  js_ast::KeptStorage::keep(source_bytes / kSourceBytesPerSymbol + 16,
                            source_bytes / kSourceBytesPerScope / js_ast::ScopeStorage::kBlock + 1,
                            js_ast::ScopeStorage::kBlockBytes, fresh);
  js_printer::BufferWriter& buffer = servedBuffer();
  const size_t printed = source_bytes * kPrintedBytesPerSourceByte + 4096;
  if (buffer.text.capacity() < printed && buffer.text.reserve(printed).ok())
    fresh.push_back({buffer.text.data(), buffer.text.capacity()});
  if (input_buffer_.capacity() < source_bytes + 1) {
    input_buffer_.reserve(source_bytes + 1);
    fresh.push_back({input_buffer_.data(), input_buffer_.capacity()});
  }
}

Result<Bundler::Served> Bundler::buildWithResolveResult(const resolver::Result& result, options::Loader loader,
                                                        logger::Log& log, watcher::Watcher* watcher,
                                                        const ClientEntryPoint* entry) {
  if (result.is_external) return Served{{}, nullptr, false, false};
  std::string_view path = result.paths.primary.text;
  js_printer::BufferWriter& buffer = servedBuffer();
  // With `entry`, the generated module that starts the page is built.
  BuildInput input = projectFileInput(path, loader, entry ? std::string_view() : names_.of(path), *linker_,
                                      &input_buffer_, entry);
  StylesheetJoin join{watcher, css_lists_};
  input.join = &join;
  BuildStep failed_at;
  auto built = buildFile(session_, input, buffer, log, &failed_at);
  if (!built.ok()) {
    // A file that cannot be read or does not build is the author's to fix.
    if (failed_at == BuildStep::read || failed_at == BuildStep::parse) return Served{{}, nullptr, true, false};
    return built.error();
  }
  return Served{built->code, &buffer.text, false, true};
}

}  // namespace qir::bundler
