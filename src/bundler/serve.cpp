// The development server's build of one file: into the response, never to
// disk, and only the requested file (its imports become URLs the browser
// asks for next).

#include "bundler/bundler.h"
#include "bundler/parse_file.h"
#include "css_scanner/css_writer.h"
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
                                                        js_printer::ResponseRequest& request) {
  if (result.is_external) return Served{};
  std::string_view path = result.paths.primary.text;
  js_ast::Arena arena;
  // JSON and stylesheets get an entity tag whatever their size.
  const bool always_tag = loader == options::Loader::css || loader == options::Loader::json;
  js_printer::SocketWriter writer(request, always_tag);

  if (loader == options::Loader::css) {
    auto read = fs->fs.readFile(input_buffer_, path);
    if (!read.ok()) {
      (void)log->addErrorFmt(nullptr, logger::Loc::empty(), "Cannot read \"{s}\": {s}", path, errorName(read.error()));
      return Served{0, true};
    }
    if (read->fd != fs::kNoFd) platform::closeFd(read->fd);
    logger::Source source = logger::Source::initPathString(relativeName(path), read->contents);
    css_scanner::StringOutput out;
    css_scanner::CSSWriter<css_scanner::StringOutput> css(out, *linker, source);
    QIR_TRY_VOID(css.run(*log));
    writer.writeAll(out.text);
    const uint64_t bytes = out.text.size();
    QIR_TRY_VOID(writer.done());
    return Served{bytes, false};
  }

  std::optional<linker::ParseResult> parsed = parse(path, loader, arena);
  if (!parsed) {
    js_ast::Store::reset();
    return Served{0, true};
  }
  Result<void> linked = linker->link(fs::Path(path), *parsed);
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
