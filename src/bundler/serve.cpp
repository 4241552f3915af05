// The development server's build of one file: into the response, never to
// disk, and only the requested file (its imports become URLs the browser
// asks for next).

#include "bundler/bundler.h"
#include "bundler/parse_file.h"
#include "css_scanner/css_bundler.h"
#include "js_ast/store.h"
#include "js_printer/js_printer.h"
#include "platform/files.h"

namespace qir::bundler {

void Bundler::setLog(logger::Log& to) {
  log = &to;
  resolver->log = &to;
  linker->log = &to;
}

namespace {

// The printed module of the thread's last serving build; it stays until the
// thread's next one, so the answer can send it without a copy.
MutableString& servedBuffer() {
  static thread_local MutableString buffer;
  return buffer;
}

}  // namespace

Result<Bundler::Served> Bundler::buildWithResolveResult(const resolver::Result& result, options::Loader loader,
                                                        watcher::Watcher* watcher, const ClientEntryPoint* entry) {
  if (result.is_external) return Served{{}, false, false};
  std::string_view path = result.paths.primary.text;
  js_ast::Arena arena;
  MutableString& buffer = servedBuffer();
  buffer.reset();
  js_printer::WriterBase writer(buffer);

  if (loader == options::Loader::css) {
    css_scanner::CSSBundler css(*linker, *fs, watcher, options.hot_reload);
    js_printer::WriterSink sink(writer);
    auto joined = css.bundle(path, watcher::watchId(path), sink, *log);
    if (!joined.ok()) {
      // The log says what the stylesheet's author has to fix.
      if (joined.error() == Error::OutOfMemory) return joined.error();
      return Served{{}, true, false};
    }
    return Served{writer.written(), false, true};
  }

  // With `entry`, the generated module that starts the page is built.
  std::optional<linker::ParseResult> parsed = parse(path, loader, arena, fs::kNoFd, entry);
  if (!parsed) {
    js_ast::Store::reset();
    return Served{{}, true, false};
  }
  Result<void> linked = linker->link(entry ? entry->source.path : fs::Path(path), *parsed);
  if (!linked.ok()) {
    js_ast::Store::reset();
    return linked.error();
  }
  js_printer::PrinterOptions print_options;
  print_options.runtime_helper_refs = parsed->ast.runtime_imports;
  auto printed = js_printer::printModule(writer, parsed->ast, parsed->ast.symbols, parsed->source, print_options);
  js_ast::Store::reset();
  if (!printed.ok()) return printed.error();
  return Served{writer.written(), false, true};
}

}  // namespace qir::bundler
