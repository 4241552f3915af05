#pragma once
// The printer's entry points: a module AST to JavaScript text through a
// writer, and the CommonJS form appended to the node_modules bundle file.

#include <cstdint>
#include <span>

#include "global/error.h"
#include "js_ast/symbol.h"
#include "js_ast/module_ast.h"
#include "js_printer/options.h"
#include "js_printer/printer.h"
#include "js_printer/writer.h"
#include "lock/mutex.h"
#include "logger/logger.h"

namespace qir::js_printer {

/// Prints every statement of `ast` into `writer` (without finishing it);
/// returns the bytes printed or the first error left in the writer.
Result<uint64_t> printModule(WriterBase& writer, const js_ast::ModuleAst& ast,
                             std::span<const js_ast::Symbol> symbols, const logger::Source& source,
                             const PrinterOptions& options);

/// Prints a module without a linker through the file writer and writes it
/// to the file; returns the number of bytes.
Result<uint64_t> printAst(FileWriter& writer, const js_ast::ModuleAst& ast, std::span<const js_ast::Symbol> symbols,
                          const logger::Source& source, const PrinterOptions& options);

/// Where one module's text landed in the bundle file.
struct BundleSpan {
  uint32_t offset = 0;
  uint32_t length = 0;
};

/// Appends one module's printed text, and the empty line that separates
/// modules, at the end of the bundle file `fd`: the room is taken under
/// `lock`, the bytes written after it, so that threads append side by side.
/// Empties `module`. A module that would end past 4 GiB is FileTooBig (the
/// bundle format stores 32-bit spans).
Result<BundleSpan> appendToBundle(MutableString& module, Mutex& lock, int fd);

/// Prints a module in the CommonJS form into the file writer's buffer, then
/// takes room for it at the end of the bundle file `fd` under `lock`, writes
/// it there and returns its span. A module that would end past 4 GiB is
/// FileTooBig (the bundle format stores 32-bit spans).
Result<BundleSpan> printCommonJSThreaded(FileWriter& writer, const js_ast::ModuleAst& ast,
                                         std::span<const js_ast::Symbol> symbols, const logger::Source& source,
                                         const PrinterOptions& options, Mutex& lock, int fd);

/// The same printing with the CommonJS instance into any writer, without
/// the bundle append (for tests and in-memory use).
Result<uint64_t> printCommonJSModule(WriterBase& writer, const js_ast::ModuleAst& ast,
                                     std::span<const js_ast::Symbol> symbols, const logger::Source& source,
                                     const PrinterOptions& options);

/// Runs `fn(ctx)` on a thread with the program's 16 MiB stack and waits for
/// it: printing recurses once per nesting level.
void runOnPrintStack(void (*fn)(void*), void* ctx);

}  // namespace qir::js_printer
