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

Result<Bundler::Served> Bundler::buildWithResolveResult(const resolver::Result& result, options::Loader loader,
                                                        js_printer::ResponseRequest& request,
                                                        watcher::Watcher* watcher, const ClientEntryPoint* entry) {
  if (result.is_external) return Served{};
  std::string_view path = result.paths.primary.text;
  js_ast::Arena arena;
  // JSON and stylesheets get an entity tag whatever their size.
  const bool always_tag = loader == options::Loader::css || loader == options::Loader::json;
  js_printer::SocketWriter writer(request, always_tag);

  if (loader == options::Loader::css) {
    css_scanner::CSSBundler css(*linker, *fs, watcher, options.hot_reload);
    js_printer::WriterSink sink(writer);
    auto joined = css.bundle(path, watcher::watchId(path), sink, *log);
    if (!joined.ok()) {
      // The log says what the stylesheet's author has to fix.
      if (joined.error() == Error::OutOfMemory) return joined.error();
      return Served{0, true};
    }
    QIR_TRY_VOID(writer.done());
    return Served{joined->bytes, false};
  }

  // With `entry`, the generated module that starts the page is built.
  std::optional<linker::ParseResult> parsed = parse(path, loader, arena, fs::kNoFd, entry);
  if (!parsed) {
    js_ast::Store::reset();
    return Served{0, true};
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
  const uint64_t bytes = static_cast<uint64_t>(writer.byte_count);
  QIR_TRY_VOID(writer.done());
  return Served{bytes, false};
}

}  // namespace qir::bundler
