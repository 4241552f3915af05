#pragma once
// ParseResult: one parsed file on its way from the parser through the linker
// to a printer. The bundler makes it; the linker rewrites its import records
// in place, so the printer needs no linker.

#include <optional>

#include "js_ast/arena.h"
#include "js_ast/module_ast.h"
#include "logger/logger.h"
#include "options/loader.h"

namespace qir::linker {

struct ParseResult {
  logger::Source source;
  options::Loader loader = options::Loader::js;
  js_ast::ModuleAst ast;
  /// The descriptor the input was read from, when it was kept open.
  std::optional<int> input_fd;
  /// The arena the file was parsed into: the texts the linker writes into
  /// the import records live here, so they last as long as the tree.
  js_ast::Arena* arena = nullptr;
};

}  // namespace qir::linker
