// The development server's build of one file: into the response, never to
// disk, and only the requested file (its imports become URLs the browser
// asks for next).

#include "bundler/bundler.h"
#include "css_scanner/css_bundler.h"
#include "platform/files.h"

namespace qir::bundler {

void Bundler::setLog(logger::Log& to) {
  log_ = &to;
  resolver_->log = &to;
  linker_->log = &to;
}

namespace {

// The printed module of the thread's last serving build; it stays until the
// thread's next one, so the answer can send it without a copy.
js_printer::BufferWriter& servedBuffer() {
  static thread_local js_printer::BufferWriter buffer;
  return buffer;
}

}  // namespace

Result<Bundler::Served> Bundler::buildWithResolveResult(const resolver::Result& result, options::Loader loader,
                                                        watcher::Watcher* watcher, const ClientEntryPoint* entry) {
  if (result.is_external) return Served{{}, false, false};
  std::string_view path = result.paths.primary.text;
  js_printer::BufferWriter& buffer = servedBuffer();

  if (loader == options::Loader::css) {
    buffer.text.reset();
    js_printer::WriterBase writer(buffer.text);
    css_scanner::CSSBundler css(*linker_, session_.fs(), watcher, session_.options().hot_reload, css_lists_);
    js_printer::WriterSink sink(writer);
    auto joined = css.bundle(path, watcher::watchId(path), sink, *log_);
    if (!joined.ok()) {
      // The log says what the stylesheet's author has to fix.
      if (joined.error() == Error::OutOfMemory) return joined.error();
      return Served{{}, true, false};
    }
    return Served{writer.written(), false, true};
  }

  // With `entry`, the generated module that starts the page is built.
  LinkWith link{*linker_, entry ? entry->source.path : fs::Path(path)};
  BuildInput input;
  input.path = path;
  input.loader = loader;
  input.source = entry ? &entry->source : nullptr;
  if (!entry) input.name = relativeName(path);
  input.read_buffer = &input_buffer_;
  input.link = link;
  input.css_import_mode = cssImportModeFor(session_.options());
  BuildStep failed_at;
  auto built = buildFile(session_, input, buffer, *log_, &failed_at);
  if (!built.ok()) {
    // A file that cannot be read or does not parse is the author's to fix.
    if (failed_at == BuildStep::read || failed_at == BuildStep::parse) return Served{{}, true, false};
    return built.error();
  }
  return Served{built->code, false, true};
}

}  // namespace qir::bundler
