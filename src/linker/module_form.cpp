#include "linker/module_form.h"

#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>
#include <mutex>

#include "linker/js_tokens.h"
#include "platform/files.h"
#include "string_immutable/wyhash.h"

namespace qir::linker {
namespace {

using Kind = Token::Kind;

bool isPunctuatorOf(const std::optional<Token>& t, std::initializer_list<std::string_view> texts) {
  if (!t || t->kind != Kind::punctuator) return false;
  for (std::string_view text : texts)
    if (t->text == text) return true;
  return false;
}

/// `import` followed by what only an import statement has: a clause, a
/// namespace, a path, a default name (not TypeScript's `import x =`, nor
/// its `import type`, which is erased).
bool startsImportStatement(const std::optional<Token>& next, const std::optional<Token>& after) {
  if (!next) return false;
  if (next->kind == Kind::string || isPunctuatorOf(next, {"{", "*"})) return true;
  if (next->kind == Kind::identifier && next->text == "type" && after &&
      (isPunctuatorOf(after, {"{", "*"}) || (after->kind == Kind::identifier && after->text != "from")))
    return false;
  return next->kind == Kind::identifier && after && !after->isPunctuator("=");
}

/// `export` followed by anything but what a property or member named
/// `export` has after it (or TypeScript's `export =`, or its declarations
/// of types, which are erased).
bool startsExportStatement(const std::optional<Token>& next) {
  if (!next) return false;
  if (next->kind == Kind::identifier && (next->text == "type" || next->text == "interface" || next->text == "declare"))
    return false;
  return !isPunctuatorOf(next, {"(", ".", "=", ":", ";", ",", ")", "}", "]", "?", "!"});
}

bool isCommonJSName(std::string_view name) {
  return name == "require" || name == "module" || name == "exports" || name == "__dirname" || name == "__filename";
}

}  // namespace

std::optional<SourceForm> scanSourceForm(std::string_view text, bool complete) {
  if (text.starts_with("#!")) {
    size_t end = text.find('\n');
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  // The start of a file is cut after its last whole line: no token is cut
  // short.
  if (!complete) text = text.substr(0, std::min(text.rfind('\n'), text.size()));
  TokenStream stream(text);
  std::optional<Token> previous;
  std::optional<Token> current = stream.next();
  std::optional<Token> next = current ? stream.next() : std::nullopt;
  std::optional<Token> after = next ? stream.next() : std::nullopt;
  bool commonjs = false;
  uint32_t depth = 0;
  while (current) {
    if (current->kind == Kind::identifier && !(previous && previous->isPunctuator("."))) {
      std::string_view word = current->text;
      if (word == "import" ? startsImportStatement(next, after) : word == "export" && startsExportStatement(next))
        return SourceForm::esm;
      if (!commonjs && (isCommonJSName(word) || ((word == "return" || word == "this") && depth == 0))) commonjs = true;
    } else if (current->isPunctuator("{")) {
      depth++;
    } else if (current->isPunctuator("}") && depth > 0) {
      depth--;
    }
    previous = current;
    current = next;
    next = after;
    after = next ? stream.next() : std::nullopt;
  }
  if (!complete) return std::nullopt;
  return commonjs ? SourceForm::commonjs : SourceForm::script;
}

namespace {

/// Reads from `fd` into `buffer` after its first `have` bytes until it
/// holds `limit` bytes or the file ends; the bytes it then holds.
Result<size_t> readUpTo(int fd, std::string& buffer, size_t have, size_t limit) {
  if (buffer.size() < limit) buffer.resize(limit);
  while (have < limit) {
    size_t got = QIR_TRY(platform::preadFd(fd, std::span<char>(buffer.data() + have, limit - have), have));
    if (got == 0) break;
    have += got;
  }
  return have;
}

Result<SourceForm> sourceFormOfOpenFile(int fd, std::string& buffer) {
  constexpr size_t kStart = 4096;
  size_t have = QIR_TRY(readUpTo(fd, buffer, 0, kStart));
  if (have < kStart) return *scanSourceForm(std::string_view(buffer.data(), have));
  if (std::optional<SourceForm> seen = scanSourceForm(std::string_view(buffer.data(), have), false)) return *seen;
  // No module syntax at its start: the whole file tells.
  struct stat st = QIR_TRY(platform::fstatFd(fd));
  // One byte more than its size: reaching it means the file grew.
  size_t limit = std::max(have, static_cast<size_t>(st.st_size)) + 1;
  while (true) {
    have = QIR_TRY(readUpTo(fd, buffer, have, limit));
    if (have < limit) break;
    limit *= 2;
  }
  return *scanSourceForm(std::string_view(buffer.data(), have));
}

}  // namespace

Result<SourceForm> sourceFormOfFile(std::string_view path, std::string& buffer) {
  int fd = QIR_TRY(platform::openFileAt(platform::kNoFd, path));
  Result<SourceForm> form = sourceFormOfOpenFile(fd, buffer);
  platform::closeFd(fd);
  return form;
}

SourceForm SourceFormCache::formOf(std::string_view path, std::string& buffer) {
  const uint64_t key = wyhash(0, path);
  Shard& shard = shards_[key % kShards];
  {
    std::shared_lock hold(shard.lock);
    auto it = shard.forms.find(key);
    if (it != shard.forms.end()) return it->second;
  }
  Result<SourceForm> form = Error::Unexpected;
  if (kept_text) {
    Result<std::string_view> text = kept_text(path);
    if (text.ok()) form = *scanSourceForm(*text);
  } else {
    form = sourceFormOfFile(path, buffer);
  }
  const SourceForm known = form.ok() ? *form : SourceForm::script;
  std::unique_lock hold(shard.lock);
  shard.forms.emplace(key, known);
  return known;
}

}  // namespace qir::linker
