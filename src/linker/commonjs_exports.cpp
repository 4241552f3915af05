/*
 * Collects the names a CommonJS module exports by matching short token patterns, without building
 * a syntax tree or running anything. Scanner makes one pass over a file's tokens and returns that
 * file's own names plus the specifiers it re-exports. commonJSExportNames drives it over a stack
 * of files: each scan's specifiers are resolved and pushed, so re-exported modules are scanned in
 * turn. Two sets shared by the whole walk keep names unique and stop cycles between files.
 */
#include "linker/commonjs_exports.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "fs/fs.h"
#include "linker/js_tokens.h"
#include "platform/files.h"
#include "resolver/resolver.h"

namespace qir::linker {

namespace {

class Scanner {
 public:
  // Keeps a reference, so the token vector must outlive the scanner. An instance is good for one
  // run, since run moves the result out.
  explicit Scanner(const std::vector<Token>& tokens) : t_(tokens) {}

  CommonJSExportScan run() {
    // Matching never advances i, so patterns may overlap or nest: in `exports.a = exports.b = 1`
    // both `exports` tokens are visited and both names are found.
    for (size_t i = 0; i < t_.size(); i++) {
      if (is(i, Token::Kind::identifier, "exports") && exportsAt(i)) {
        memberAssignment(i + 1);
      } else if (is(i, Token::Kind::identifier, "module") && punct(i + 1, ".") && is(i + 2, Token::Kind::identifier, "exports") &&
                 punct(i + 3, "=")) {
        moduleExportsValue(i + 4);
      } else if (is(i, Token::Kind::identifier, "Object") && punct(i + 1, ".")) {
        objectCall(i + 2);
      } else if ((is(i, Token::Kind::identifier, "__exportStar") || is(i, Token::Kind::identifier, "__export")) &&
                 punct(i + 1, "(")) {
        if (auto spec = requireAt(i + 2)) out_.reexports.emplace_back(*spec);
      } else if (t_[i].kind == Token::Kind::identifier && punct(i + 1, "=") && !punct(i - 1, ".")) {
        // Remembers `m = require("x")` for a later Object.keys(m).forEach; a second assignment to
        // the same name replaces the first, and scopes are not told apart. For the first token, i
        // - 1 wraps to the largest size_t, which the bounds test in `is` turns into "no dot before
        // it".
        if (auto spec = requireAt(i + 2)) required_[t_[i].text] = *spec;
      }
    }
    return std::move(out_);
  }

 private:
  bool is(size_t i, Token::Kind kind, std::string_view text) const {
    return i < t_.size() && t_[i].kind == kind && t_[i].text == text;
  }
  bool punct(size_t i, std::string_view text) const { return is(i, Token::Kind::punctuator, text); }
  bool kind(size_t i, Token::Kind k) const { return i < t_.size() && t_[i].kind == k; }

  /// `exports` at `i` is the module's (not `x.exports`), or `module.exports`.
  bool exportsAt(size_t i) const {
    if (i == 0 || !punct(i - 1, ".")) return true;
    // Accepts `module.exports` but not `a.module.exports`, where `module` is itself a member of
    // something else.
    return i >= 2 && is(i - 2, Token::Kind::identifier, "module") && (i < 3 || !punct(i - 3, "."));
  }

  /// `require("x")` at `i`: the specifier.
  std::optional<std::string_view> requireAt(size_t i) const {
    if (is(i, Token::Kind::identifier, "require") && punct(i + 1, "(") && kind(i + 2, Token::Kind::string) &&
        punct(i + 3, ")"))
      return t_[i + 2].text;
    return std::nullopt;
  }

  void name(std::string_view text) { out_.names.emplace_back(text); }

  /// `.name =` or `["name"] =` after an `exports` at `i - 1`.
  void memberAssignment(size_t i) {
    if (punct(i, ".") && kind(i + 1, Token::Kind::identifier) && punct(i + 2, "=")) {
      name(t_[i + 1].text);
    } else if (punct(i, "[") && kind(i + 1, Token::Kind::string) && punct(i + 2, "]") && punct(i + 3, "=")) {
      name(t_[i + 1].text);
    }
  }

  /// What `module.exports =` is given at `i`.
  void moduleExportsValue(size_t i) {
    if (auto spec = requireAt(i)) {
      out_.reexports.emplace_back(*spec);
      return;
    }
    if (!punct(i, "{")) return;
    // The keys of the object, at its own depth.
    size_t depth = 0;
    // True while the next token at depth 1 starts a property. In `{ a, b: f(c, d), ...require("x")
    // }` it yields the names a and b and the re-export x: after b it is false until the next comma
    // at depth 1, and c and d sit at depth 2. A computed key adds no name, because its brackets
    // are skipped and the colon after them clears the flag.
    bool at_key = true;
    for (size_t j = i; j < t_.size(); j++) {
      const Token& tok = t_[j];
      if (tok.kind == Token::Kind::punctuator && (tok.text == "{" || tok.text == "(" || tok.text == "[")) {
        depth++;
        if (depth == 1) at_key = true;
        continue;
      }
      if (tok.kind == Token::Kind::punctuator && (tok.text == "}" || tok.text == ")" || tok.text == "]")) {
        // Cannot go below zero: the walk starts on the opening brace, so depth is at least 1 at
        // any closer, and reaching 0 ends the object.
        if (--depth == 0) return;
        continue;
      }
      if (depth != 1) continue;
      if (punct(j, ",")) {
        at_key = true;
        continue;
      }
      if (!at_key) continue;
      at_key = false;
      if (punct(j, "...")) {
        if (auto spec = requireAt(j + 1)) out_.reexports.emplace_back(*spec);
      } else if ((tok.kind == Token::Kind::identifier && (tok.text == "get" || tok.text == "set" || tok.text == "async")) &&
                 kind(j + 1, Token::Kind::identifier) && punct(j + 2, "(")) {
        // For `get a() {}` the name is a, not get. A plain property called get, as in `get: 1`,
        // fails this test and is named by the next branch.
        name(t_[j + 1].text);
      } else if (tok.kind == Token::Kind::identifier || tok.kind == Token::Kind::string) {
        name(tok.text);
      }
    }
  }

  /// After `Object.` at `i`: defineProperty(exports, "name", …) and
  /// keys(m).forEach(…) of a required m.
  void objectCall(size_t i) {
    if (is(i, Token::Kind::identifier, "defineProperty") && punct(i + 1, "(")) {
      size_t at = i + 2;
      if (is(at, Token::Kind::identifier, "module") && punct(at + 1, ".")) at += 2;
      if (is(at, Token::Kind::identifier, "exports") && punct(at + 1, ",") && kind(at + 2, Token::Kind::string))
        name(t_[at + 2].text);
    } else if (is(i, Token::Kind::identifier, "keys") && punct(i + 1, "(") && kind(i + 2, Token::Kind::identifier) &&
               punct(i + 3, ")") && punct(i + 4, ".") && is(i + 5, Token::Kind::identifier, "forEach")) {
      // Works only when the require assignment came earlier in the text, as required_ is filled
      // during the same pass.
      auto known = required_.find(t_[i + 2].text);
      if (known != required_.end()) out_.reexports.emplace_back(known->second);
    }
  }

  const std::vector<Token>& t_;
  CommonJSExportScan out_;
  std::unordered_map<std::string_view, std::string_view> required_;
};

}  // namespace

CommonJSExportScan scanCommonJSExports(std::string_view text) {
  const std::vector<Token> tokens = tokenize(text);
  // The result holds its own string copies, so it stays valid after the tokens are gone.
  return Scanner(tokens).run();
}

Result<std::vector<std::string>> commonJSExportNames(fs::FileSystem& fs, resolver::Resolver& resolver,
                                                     std::string_view path, logger::Log& log) {
  std::vector<std::string> names;
  // Seeding the set with these two makes the duplicate check below drop them as well.
  std::unordered_set<std::string> seen_names = {"default", "__esModule"};
  std::unordered_set<std::string> seen_files;
  // Files to scan; a chain of re-exports deeper than this is a cycle or
  // a fault of the package.
  constexpr size_t kMaxFiles = 256;
  std::vector<std::string> pending = {std::string(path)};
  std::string shared;
  while (!pending.empty() && seen_files.size() < kMaxFiles) {
    std::string file = std::move(pending.back());
    pending.pop_back();
    // A file can be pushed more than once before it is scanned, so the check is made here, when it
    // is popped. Files that cannot be read count toward kMaxFiles too.
    if (!seen_files.insert(file).second) continue;
    Result<fs::ReadFileResult> read = fs.fs.readFile(shared, file);
    if (!read.ok()) {
      // Running out of memory ends the whole walk, while any other read failure skips just this
      // file and keeps the names found so far.
      if (read.error() == Error::OutOfMemory) return Error::OutOfMemory;
      continue;
    }
    platform::closeFd(read->fd);
    CommonJSExportScan scan = scanCommonJSExports(read->contents);
    for (std::string& n : scan.names)
      if (seen_names.insert(n).second) names.push_back(std::move(n));
    const std::string dir = fs::PathName::init(file).dirOrEmpty().empty()
                                ? std::string()
                                : std::string(fs::PathName::init(file).dirOrEmpty());
    // In reverse, so that the first re-export is scanned first.
    for (auto it = scan.reexports.rbegin(); it != scan.reexports.rend(); ++it) {
      Result<resolver::Result> target = resolver.resolve(dir, *it, js_ast::ImportKind::require, log);
      if (!target.ok()) {
        if (target.error() == Error::OutOfMemory) return Error::OutOfMemory;
        continue;
      }
      if (target->is_external || target->paths.primary.is_disabled || target->paths.primary.namespace_ != "file")
        continue;
      // With re-exports b and c, c is pushed first and b is popped next, so b and everything it
      // re-exports come before c.
      pending.emplace_back(target->paths.primary.text);
    }
  }
  return names;
}

}  // namespace qir::linker
