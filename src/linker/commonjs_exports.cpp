#include "linker/commonjs_exports.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "fs/fs.h"
#include "platform/files.h"
#include "resolver/resolver.h"

namespace qir::linker {

namespace {

struct Token {
  enum class Kind : uint8_t { identifier, string, punctuator, other };
  Kind kind;
  /// The text; a string's without its quotes.
  std::string_view text;
};

bool isIdentifierStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}
bool isIdentifierPart(unsigned char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

/// After these a slash starts a regular expression, not a division.
bool keywordBeforeExpression(std::string_view word) {
  static constexpr std::string_view kWords[] = {"return", "typeof", "case",   "do",    "else",  "in",    "instanceof",
                                                "new",    "delete", "void",   "throw", "yield", "await", "of"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

/// The tokens of `text`, comments, regular expressions and template text
/// stepped over (a `${…}` inside a template is tokenized).
std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  // True for a brace that opened a template substitution.
  std::vector<bool> braces;
  size_t i = 0;
  const size_t n = text.size();
  auto regexAllowed = [&] {
    if (tokens.empty()) return true;
    const Token& last = tokens.back();
    switch (last.kind) {
      case Token::Kind::identifier: return keywordBeforeExpression(last.text);
      case Token::Kind::string:
      case Token::Kind::other: return false;
      case Token::Kind::punctuator: return last.text != ")" && last.text != "]";
    }
    return true;
  };
  // Steps over template text from `i` to its end or to a `${`.
  auto templateText = [&] {
    while (i < n) {
      char c = text[i];
      if (c == '\\') {
        i += 2;
      } else if (c == '`') {
        i++;
        tokens.push_back({Token::Kind::other, "`"});
        return;
      } else if (c == '$' && i + 1 < n && text[i + 1] == '{') {
        i += 2;
        braces.push_back(true);
        tokens.push_back({Token::Kind::punctuator, "("});
        return;
      } else {
        i++;
      }
    }
  };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      i++;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') i++;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (c == '\'' || c == '"') {
      size_t start = ++i;
      while (i < n && text[i] != static_cast<char>(c) && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
      tokens.push_back({Token::Kind::string, text.substr(start, std::min(i, n) - start)});
      i++;
    } else if (c == '`') {
      i++;
      templateText();
    } else if (isIdentifierStart(c)) {
      size_t start = i;
      while (i < n && isIdentifierPart(static_cast<unsigned char>(text[i]))) i++;
      tokens.push_back({Token::Kind::identifier, text.substr(start, i - start)});
    } else if (c >= '0' && c <= '9') {
      size_t start = i;
      while (i < n && (isIdentifierPart(static_cast<unsigned char>(text[i])) || text[i] == '.')) i++;
      tokens.push_back({Token::Kind::other, text.substr(start, i - start)});
    } else if (c == '/' && regexAllowed()) {
      bool in_class = false;
      for (i++; i < n && text[i] != '\n'; i++) {
        if (text[i] == '\\') {
          i++;
        } else if (text[i] == '[') {
          in_class = true;
        } else if (text[i] == ']') {
          in_class = false;
        } else if (text[i] == '/' && !in_class) {
          break;
        }
      }
      i++;
      while (i < n && isIdentifierPart(static_cast<unsigned char>(text[i]))) i++;
      tokens.push_back({Token::Kind::other, "/re/"});
    } else if (c == '{') {
      braces.push_back(false);
      tokens.push_back({Token::Kind::punctuator, text.substr(i++, 1)});
    } else if (c == '}') {
      i++;
      if (!braces.empty() && braces.back()) {
        braces.pop_back();
        tokens.push_back({Token::Kind::punctuator, ")"});
        templateText();
      } else {
        if (!braces.empty()) braces.pop_back();
        tokens.push_back({Token::Kind::punctuator, "}"});
      }
    } else if (text.substr(i, 3) == "..." || text.substr(i, 3) == "===" || text.substr(i, 3) == "!==") {
      tokens.push_back({Token::Kind::punctuator, text.substr(i, 3)});
      i += 3;
    } else if (text.substr(i, 2) == "==" || text.substr(i, 2) == "!=" || text.substr(i, 2) == "=>" ||
               text.substr(i, 2) == "<=" || text.substr(i, 2) == ">=") {
      tokens.push_back({Token::Kind::punctuator, text.substr(i, 2)});
      i += 2;
    } else {
      tokens.push_back({Token::Kind::punctuator, text.substr(i++, 1)});
    }
  }
  return tokens;
}

class Scanner {
 public:
  explicit Scanner(const std::vector<Token>& tokens) : t_(tokens) {}

  CommonJSExportScan run() {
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
    bool at_key = true;
    for (size_t j = i; j < t_.size(); j++) {
      const Token& tok = t_[j];
      if (tok.kind == Token::Kind::punctuator && (tok.text == "{" || tok.text == "(" || tok.text == "[")) {
        depth++;
        if (depth == 1) at_key = true;
        continue;
      }
      if (tok.kind == Token::Kind::punctuator && (tok.text == "}" || tok.text == ")" || tok.text == "]")) {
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
  return Scanner(tokens).run();
}

Result<std::vector<std::string>> commonJSExportNames(fs::FileSystem& fs, resolver::Resolver& resolver,
                                                     std::string_view path, logger::Log& log) {
  std::vector<std::string> names;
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
    if (!seen_files.insert(file).second) continue;
    Result<fs::ReadFileResult> read = fs.fs.readFile(shared, file);
    if (!read.ok()) {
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
      pending.emplace_back(target->paths.primary.text);
    }
  }
  return names;
}

}  // namespace qir::linker
