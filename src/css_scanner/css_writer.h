#pragma once
// The stylesheet writer: copies a stylesheet to its output byte for byte and
// rewrites only its references to other files. An `@import` gets the import
// path of its target in the build's import-path format (and the target is
// queued for building); a `url()` gets the path of the target's built copy.
//
// The scanning loop (scanStylesheet) cuts the text into chunks (verbatim
// text, a url() reference, an @import statement) and hands them in source
// order to a handler; the file writer's handler writes them at once, others
// (the development server's joined stylesheets) handle them their own way.

#include <cstdint>
#include <string>
#include <string_view>

#include "css_scanner/scanner.h"
#include "global/error.h"
#include "js_ast/arena.h"
#include "linker/linker.h"
#include "logger/logger.h"

namespace qir::css_scanner {

enum class CSSChunkKind : uint8_t { url = 0, verbatim = 1, import = 2 };

/// An `@import` statement's target and what follows it.
struct CSSImport {
  /// Written as `url(...)`.
  bool url_form = false;
  CSSTextContent text;
  /// From just after the target up to and including the ';' (media
  /// queries and anything else written there).
  std::string_view suffix;
};

/// One piece of a stylesheet, in source order.
struct CSSChunk {
  logger::Range range;
  CSSChunkKind kind = CSSChunkKind::verbatim;
  /// For kind url.
  CSSTextContent url;
  /// For kind import.
  CSSImport import;
};

/// Scans the whole stylesheet of `scanner`, handing every chunk to
/// `handler` (a callable taking a const CSSChunk& and returning
/// Result<void>). SyntaxError for a string cut off by a line break or the
/// end, and for an `@import` not followed by a string or `url()`; otherwise
/// the handler's first error. An `@import` without its ';' ends the
/// stylesheet there (reported, not an error). `until_first_block`: the
/// scan ends at the first '{' or '}' (only the statements in front of
/// every rule can be imports).
template <class Handler>
Result<void> scanStylesheet(Scanner& s, Handler&& handler, bool until_first_block = false);

/// Where the writer's text goes: the output file, written at once.
struct FdOutput {
  int fd;
  Result<void> write(std::string_view bytes);
};
/// Text gathered in memory.
struct StringOutput {
  std::string text;
  Result<void> write(std::string_view bytes) {
    try {
      text.append(bytes);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    return success();
  }
};

/// The writer of one stylesheet: its messages go to `log`, what resolving
/// its references meets on the way to `resolution_log` (see Linker::link).
template <class Output>
class CSSWriter {
 public:
  CSSWriter(Output& output, linker::Linker& linker, const logger::Source& source, logger::Log& log,
            logger::Log& resolution_log)
      : output(output), linker(linker), source(source), log(log), resolution_log(resolution_log) {}

  Output& output;
  linker::Linker& linker;
  const logger::Source& source;
  logger::Log& log;
  logger::Log& resolution_log;
  /// Bytes written so far.
  size_t written = 0;

  /// Writes the whole stylesheet.
  Result<void> run() {
    Scanner scanner(source, log);
    return scanStylesheet(scanner, [this](const CSSChunk& chunk) { return commitChunk(chunk); });
  }

  /// Writes one chunk: verbatim text as it is, references rewritten.
  Result<void> commitChunk(const CSSChunk& chunk);

  /// Resolves a reference of the stylesheet; a located message when it
  /// leads nowhere, so the user learns which one. A query or fragment that
  /// names no file (`font.woff2?v=4#iefix`) is left out of the lookup and
  /// given in `suffix`, to follow the built path as written.
  Result<resolver::Result> resolve(std::string_view ref, logger::Range range, js_ast::ImportKind kind,
                                   std::string_view& suffix);
  /// Resolves the target of an @import chunk as `resolve` does; a located
  /// error too when it is a file of another loader than css.
  Result<resolver::Result> resolveImport(const CSSChunk& chunk, std::string_view& suffix);

  /// `path` in the url() form of `quote`.
  Result<void> writeURL(std::string_view path, CSSQuote quote) {
    switch (quote) {
      case CSSQuote::double_:
        QIR_TRY_VOID(write("url(\""));
        QIR_TRY_VOID(write(path));
        return write("\")");
      case CSSQuote::single:
        QIR_TRY_VOID(write("url('"));
        QIR_TRY_VOID(write(path));
        return write("')");
      case CSSQuote::none: break;
    }
    QIR_TRY_VOID(write("url("));
    QIR_TRY_VOID(write(path));
    return write(")");
  }

 private:
  Result<void> write(std::string_view bytes) {
    if (bytes.empty()) return success();
    QIR_TRY_VOID(output.write(bytes));
    written += bytes.size();
    return success();
  }
  /// An external reference and a data: URL stay exactly as written.
  static bool keptAsWritten(const resolver::Result& target) {
    return target.is_external || target.paths.primary.namespace_ == "dataurl";
  }
  /// The path a built copy of `target` is referred to by.
  std::string_view builtPath(const resolver::Result& target, js_ast::ImportKind kind);

  /// Texts of the generated paths, for the writer's lifetime.
  js_ast::Arena arena_;
};

// -- Implementation.

template <class Handler>
Result<void> scanStylesheet(Scanner& s, Handler&& handler, bool until_first_block) {
  s.step();
  size_t chunk_start = s.end;
  s.start = chunk_start;
  auto verbatimTo = [&](size_t to) -> Result<void> {
    CSSChunk chunk;
    chunk.kind = CSSChunkKind::verbatim;
    chunk.range = logger::Range{logger::Loc{static_cast<int32_t>(chunk_start)}, static_cast<int32_t>(to - chunk_start)};
    return handler(chunk);
  };
  auto range = [](size_t from, size_t to) {
    return logger::Range{logger::Loc{static_cast<int32_t>(from)}, static_cast<int32_t>(to - from)};
  };
  auto fail = [&](std::string_view text) {
    (void)s.log->addRangeError(s.source, range(s.end, s.end), text);
    return Error::SyntaxError;
  };
  auto isEither = [&](char lower) { return s.codepoint == lower || s.codepoint == lower - 'a' + 'A'; };

  // A url() is a reference wherever it stands (after a space, a comma, a
  // colon, as an argument of image-set(), cross-fade() or any function)
  // unless its name goes on from one before it.
  for (;;) {
    switch (s.codepoint) {
      case '"':
      case '\'':
        s.after_name = false;
        if (!s.consumeString(s.codepoint)) return Error::SyntaxError;
        continue;
      case '/':
        s.after_name = false;
        s.step();
        if (s.codepoint == '*') {
          s.step();
          for (;;) {
            if (s.codepoint == kEnd) {
              (void)s.log->addRangeError(s.source, range(chunk_start, s.end),
                                         "Expected \"*/\" to terminate multi-line comment");
              break;
            }
            if (s.codepoint == '*') {
              s.step();
              if (s.codepoint == '/') {
                s.step();
                break;
              }
              continue;
            }
            s.step();
          }
        } else if (s.codepoint == '/') {
          s.step();
          s.consumeToEndOfSingleLineComment();
        }
        continue;
      case '@': {
        size_t at = s.end;
        // An at-keyword's name follows.
        s.after_name = true;
        s.step();
        bool matched = true;
        for (char c : std::string_view("import ")) {
          if (s.codepoint != c) {
            matched = false;
            break;
          }
          s.step();
        }
        if (!matched) continue;
        QIR_TRY_VOID(verbatimTo(at));
        chunk_start = at;
        s.start = at;
        while (isWhitespace(s.codepoint)) s.step();
        CSSImport imp;
        bool abandoned = false;
        if (s.codepoint == '"' || s.codepoint == '\'') {
          CSSQuote quote = s.codepoint == '"' ? CSSQuote::double_ : CSSQuote::single;
          auto text = s.consumeString(s.codepoint);
          if (!text) return Error::SyntaxError;
          imp.text = CSSTextContent{quote, *text, true, false};
        } else if (isEither('u')) {
          s.step();
          if (!isEither('r')) return fail("Expected @import to start with a string or url()");
          s.step();
          if (!isEither('l')) return fail("Expected @import to start with a \", ' or url()");
          s.step();
          if (s.codepoint != '(') return fail("Expected \"(\" in @import url");
          s.step();
          imp.url_form = true;
          if (s.codepoint == '"' || s.codepoint == '\'') {
            CSSQuote quote = s.codepoint == '"' ? CSSQuote::double_ : CSSQuote::single;
            auto text = s.consumeString(s.codepoint);
            if (!text) return Error::SyntaxError;
            imp.text = CSSTextContent{quote, *text, true, false};
            if (s.codepoint != ')') {
              abandoned = true;
            } else {
              s.step();
            }
          } else {
            imp.text = s.consumeURL();
          }
        } else {
          // `@import foo;` imports nothing a browser would load: said, not
          // dropped unseen.
          return fail("Expected @import to start with a string or url()");
        }
        if (abandoned) {
          // Copied later as plain text, from the '@' on.
          s.after_name = false;
          continue;
        }
        size_t after_target = s.end;
        while (s.codepoint != ';') {
          if (s.codepoint == kEnd) {
            (void)s.log->addRangeError(s.source, range(s.end, s.end), "Expected \";\" at end of @import");
            return success();
          }
          s.step();
        }
        s.step();
        imp.suffix = s.contents().substr(after_target, s.end - after_target);
        CSSChunk chunk;
        chunk.kind = CSSChunkKind::import;
        chunk.range = range(at, s.end);
        chunk.import = imp;
        QIR_TRY_VOID(handler(chunk));
        s.after_name = false;
        chunk_start = s.end;
        s.start = chunk_start;
        continue;
      }
      case 'u':
      case 'U': {
        const bool starts_name = !s.after_name;
        // Whatever follows, what was stepped over is a name's.
        s.after_name = true;
        if (!starts_name) {
          s.step();
          continue;
        }
        size_t u = s.end;
        s.step();
        if (!isEither('r')) continue;
        s.step();
        if (!isEither('l')) continue;
        s.step();
        if (s.codepoint != '(') continue;
        s.step();
        CSSTextContent target;
        if (s.codepoint == '"' || s.codepoint == '\'') {
          CSSQuote quote = s.codepoint == '"' ? CSSQuote::double_ : CSSQuote::single;
          auto text = s.consumeString(s.codepoint);
          if (!text) return Error::SyntaxError;
          s.after_name = false;
          // Not followed by ')': left as it is written.
          if (s.codepoint != ')') continue;
          s.step();
          target = CSSTextContent{quote, *text, true, false};
        } else {
          target = s.consumeURL();
        }
        QIR_TRY_VOID(verbatimTo(u));
        CSSChunk chunk;
        chunk.kind = CSSChunkKind::url;
        chunk.range = range(u, s.end);
        chunk.url = target;
        QIR_TRY_VOID(handler(chunk));
        s.after_name = false;
        chunk_start = s.end;
        s.start = chunk_start;
        continue;
      }
      case kEnd: return verbatimTo(s.end);
      case '{':
      case '}':
        if (until_first_block) return success();
        s.after_name = false;
        s.step();
        continue;
      case '\\':
        // An escaped code point is a name's, a quote or a ')' too.
        s.after_name = true;
        if (s.isValidEscape()) {
          s.consumeEscape();
        } else {
          s.step();
        }
        continue;
      default:
        // '#' begins a hash's name.
        s.after_name = continuesName(s.codepoint) || s.codepoint == '#';
        s.step();
        continue;
    }
  }
}

template <class Output>
Result<resolver::Result> CSSWriter<Output>::resolve(std::string_view ref, logger::Range range,
                                                    js_ast::ImportKind kind, std::string_view& suffix) {
  std::string_view dir = source.path.name.dirOrEmpty();
  suffix = {};
  auto resolved = linker.resolver->resolve(dir, ref, kind, resolution_log);
  if (size_t cut = ref.find_first_of("?#");
      !resolved.ok() && resolved.error() == Error::ModuleNotFound && cut != std::string_view::npos && cut > 0) {
    auto file = linker.resolver->resolve(dir, ref.substr(0, cut), kind, resolution_log);
    if (file.ok()) {
      suffix = ref.substr(cut);
      return file;
    }
  }
  if (!resolved.ok() && resolved.error() != Error::OutOfMemory) {
    (void)log.addResolveError(&source, range, "Could not resolve: \"{s}\"", ref, static_cast<uint8_t>(kind));
  }
  return resolved;
}

template <class Output>
Result<resolver::Result> CSSWriter<Output>::resolveImport(const CSSChunk& chunk, std::string_view& suffix) {
  resolver::Result target = QIR_TRY(resolve(chunk.import.text.text, chunk.range, js_ast::ImportKind::at, suffix));
  if (keptAsWritten(target) ||
      linker.options->loaderFor(fs::PathName::init(target.paths.primary.text).ext) == options::Loader::css)
    return target;
  // A package's main file is its JavaScript: the sheet would get a script
  // for a stylesheet.
  std::string_view found = target.paths.primary.text;
  if (auto relative = linker.fs->relativeTo(found); relative.ok()) found = *relative;
  (void)log.addRangeErrorFmt(&source, chunk.range,
                             "@import \"{s}\" names no stylesheet: it resolves to \"{s}\" (a package gives its "
                             "stylesheet by a \"style\" condition in \"exports\" or a \"style\" field)",
                             chunk.import.text.text, found);
  return Error::ModuleNotFound;
}

template <class Output>
std::string_view CSSWriter<Output>::builtPath(const resolver::Result& target, js_ast::ImportKind kind) {
  std::string_view path = target.paths.primary.text;
  options::Loader loader = linker.options->loaderFor(fs::PathName::init(path).ext);
  // Queued so that the copy the path names is built too.
  bool lazy = linker.options->resolve_mode == api::ResolveMode::lazy;
  if (!lazy && !linker.enqueue(target)) return path;
  std::string_view dir_with_slash = source.path.name.dirWithTrailingSlash();
  auto made = linker.generateImportPath(dir_with_slash, linker.importedPathOf(target), loader == options::Loader::file,
                                        arena_);
  if (!made.ok()) return path;
  if (kind == js_ast::ImportKind::at && loader == options::Loader::css && linker.css_import_callback) {
    js_ast::ImportRecord record(logger::Range::none(), *made, js_ast::ImportKind::at);
    linker.css_import_callback(target, record, dir_with_slash);
  }
  return made->text;
}

template <class Output>
Result<void> CSSWriter<Output>::commitChunk(const CSSChunk& chunk) {
  switch (chunk.kind) {
    case CSSChunkKind::verbatim:
      return write(source.contents.substr(static_cast<size_t>(chunk.range.loc.start), static_cast<size_t>(chunk.range.len)));
    case CSSChunkKind::url: {
      std::string_view suffix;
      resolver::Result target = QIR_TRY(resolve(chunk.url.text, chunk.range, js_ast::ImportKind::url, suffix));
      std::string path = keptAsWritten(target) ? std::string(chunk.url.text)
                                               : std::string(builtPath(target, js_ast::ImportKind::url)) += suffix;
      return writeURL(path, chunk.url.quote);
    }
    case CSSChunkKind::import: {
      std::string_view suffix;
      resolver::Result target = QIR_TRY(resolveImport(chunk, suffix));
      std::string path = keptAsWritten(target) ? std::string(chunk.import.text.text)
                                               : std::string(builtPath(target, js_ast::ImportKind::at)) += suffix;
      QIR_TRY_VOID(write("@import "));
      if (chunk.import.url_form) {
        QIR_TRY_VOID(writeURL(path, chunk.import.text.quote));
      } else {
        std::string_view quote = chunk.import.text.quote == CSSQuote::double_ ? "\""
                                 : chunk.import.text.quote == CSSQuote::single ? "'"
                                                                                : "";
        QIR_TRY_VOID(write(quote));
        QIR_TRY_VOID(write(path));
        QIR_TRY_VOID(write(quote));
      }
      QIR_TRY_VOID(write(chunk.import.suffix));
      return write("\n");
    }
  }
  return success();
}

}  // namespace qir::css_scanner
