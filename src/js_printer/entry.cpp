#include "js_printer/js_printer.h"
#include "platform/files.h"
#include "platform/thread.h"

namespace qir::js_printer {

namespace {

template <bool C>
Result<uint64_t> printWith(WriterBase& writer, const js_ast::ModuleAst& ast, std::span<const js_ast::Symbol> symbols,
                           const logger::Source& source, const PrinterOptions& options) {
  std::span<const js_ast::Symbol> lists[1] = {symbols};
  renamer::Renamer names(std::span<const std::span<const js_ast::Symbol>>(lists, 1), source);
  Printer<C> printer(writer, ast.import_records, names, options);
  printer.commonjs_star_names = ast.commonjs_star_names;
  int64_t start = writer.byte_count;
  // A hashbang only means something on the first line of a file that runs
  // alone, not inside the node_modules bundle.
  if (!C && !ast.hashbang.empty()) {
    writer.writeAll(ast.hashbang);
    writer.writeAll("\n");
  }
  Result<void> r = printer.printParts(ast.parts);
  if (!r.ok()) return r.error();
  return static_cast<uint64_t>(writer.byte_count - start);
}

}  // namespace

Result<uint64_t> printModule(WriterBase& writer, const js_ast::ModuleAst& ast,
                             std::span<const js_ast::Symbol> symbols, const logger::Source& source,
                             const PrinterOptions& options) {
  return printWith<false>(writer, ast, symbols, source, options);
}

Result<uint64_t> printCommonJSModule(WriterBase& writer, const js_ast::ModuleAst& ast,
                                     std::span<const js_ast::Symbol> symbols, const logger::Source& source,
                                     const PrinterOptions& options) {
  return printWith<true>(writer, ast, symbols, source, options);
}

Result<uint64_t> printAst(FileWriter& writer, const js_ast::ModuleAst& ast, std::span<const js_ast::Symbol> symbols,
                          const logger::Source& source, const PrinterOptions& options) {
  Result<uint64_t> n = printModule(writer, ast, symbols, source, options);
  if (!n.ok()) return n;
  if (*n == 0) return uint64_t{0};
  QIR_TRY_VOID(writer.done());
  return n;
}

Result<BundleSpan> appendToBundle(MutableString& module, Mutex& lock, int fd) {
  // Consecutive modules are separated by an empty line; a failure to append
  // it is not reported (the module is written without it).
  (void)module.append("\n\n");
  uint64_t length = module.size();
  // Only the room is taken under the lock; the bytes go to their place
  // after, so the workers' writes overlap.
  Result<uint64_t> offset = [&] {
    MutexGuard guard(lock);
    return platform::advanceOffset(fd, length);
  }();
  if (!offset.ok()) return offset.error();
  if (*offset + length > UINT32_MAX) return Error::FileTooBig;
  if (length > 1024) (void)platform::preallocateFile(fd, *offset, length);
  Result<void> w = platform::writeAllAt(fd, module.view(), *offset);
  module.reset();
  if (!w.ok()) return w.error();
  return BundleSpan{static_cast<uint32_t>(*offset), static_cast<uint32_t>(length)};
}

Result<BundleSpan> printCommonJSThreaded(FileWriter& writer, const js_ast::ModuleAst& ast,
                                         std::span<const js_ast::Symbol> symbols, const logger::Source& source,
                                         const PrinterOptions& options, Mutex& lock, int fd) {
  Result<uint64_t> printed = printCommonJSModule(writer, ast, symbols, source, options);
  if (!printed.ok()) return printed.error();
  return appendToBundle(writer.buffer(), lock, fd);
}

void runOnPrintStack(void (*fn)(void*), void* ctx) { platform::runOnThreadStack(fn, ctx); }

}  // namespace qir::js_printer
