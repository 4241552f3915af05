#include "http/watch_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include "api/schema_codec.h"
#include "bundler/parse_file.h"
#include "css_scanner/css_writer.h"
#include "js_ast/store.h"
#include "platform/time.h"
#include "string_mutable/mutable_string.h"

namespace qir::http {

Result<std::unique_ptr<WatchBuilder>> WatchBuilder::make(const bundler::Bundler& server, watcher::Watcher& watcher,
                                                         uint64_t start_ns) {
  std::unique_ptr<WatchBuilder> builder;
  try {
    builder.reset(new WatchBuilder(watcher, start_ns));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  builder->bundler_ = QIR_TRY(server.copyFor(builder->log_));
  return builder;
}

uint32_t WatchBuilder::timestamp() const {
  return static_cast<uint32_t>((platform::monotonicNanos() - start_ns_) / 1000000);
}

std::optional<WatchBuilder::Item> WatchBuilder::find(uint32_t id) {
  Item item;
  {
    MutexGuard lock(watcher_.mutex());
    std::optional<size_t> at = watcher_.indexOf(id);
    if (!at || *at >= watcher_.size() || watcher_.kind(*at) != watcher::WatchKind::file) return std::nullopt;
    item.path = std::string(watcher_.path(*at));
    item.loader = watcher_.loader(*at);
    item.fd = ::fcntl(watcher_.fd(*at), F_DUPFD_CLOEXEC, 0);
  }
  if (item.fd < 0) return std::nullopt;
  return item;
}

Result<void> WatchBuilder::fail(BuildOutcome& outcome) {
  outcome.success = false;
  outcome.module_text = {};
  MutableString encoded;
  api::schema::MutableStringWriter sink(encoded);
  api::schema::Writer out(sink);
  QIR_TRY_VOID(api::schema::encodeLog(out, log_));
  try {
    outcome.encoded_log.assign(encoded.view());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return success();
}

Result<BuildOutcome> WatchBuilder::build(uint32_t id, uint32_t timestamp) {
  log_ = logger::Log(logger::LogLevel::warn);
  BuildOutcome outcome;
  outcome.id = id;
  outcome.from_timestamp = timestamp;
  ++build_count_;

  std::optional<Item> item = find(id);
  if (!item || item->loader == options::Loader::file) {
    if (item) ::close(item->fd);
    outcome.completed_timestamp = this->timestamp();
    return outcome;
  }
  outcome.loader = static_cast<uint8_t>(options::loaderToApi(item->loader));
  auto relative = bundler_->fs->relativeTo(item->path);
  Result<void> built = success();
  try {
    outcome.module_path = std::string(relative.ok() ? *relative : std::string_view(item->path));
    built = item->loader == options::Loader::css ? buildStylesheet(*item, id, outcome) : buildModule(*item, outcome);
  } catch (const std::bad_alloc&) {
    built = Error::OutOfMemory;
  }
  ::close(item->fd);
  js_ast::Store::reset();
  if (!built.ok()) return built.error();
  outcome.completed_timestamp = this->timestamp();
  return outcome;
}

Result<void> WatchBuilder::buildModule(const Item& item, BuildOutcome& outcome) {
  js_ast::Store::reset();
  js_ast::Arena arena;
  std::optional<linker::ParseResult> parsed = bundler_->parse(item.path, item.loader, arena, item.fd);
  if (!parsed) return fail(outcome);
  QIR_TRY_VOID(bundler_->linker->link(fs::Path(item.path), *parsed));
  // An import that leads nowhere would fail in the browser: the client is
  // told now, with the message.
  if (log_.hasErrors()) return fail(outcome);
  std::string_view text;
  if (!bundler::printModule(parsed->ast, parsed->source, output_, text, &log_).ok()) return fail(outcome);
  outcome.success = true;
  outcome.loader = static_cast<uint8_t>(options::loaderToApi(parsed->loader));
  outcome.module_text = text;
  outcome.line_count = static_cast<uint32_t>(parsed->ast.approximate_newline_count);
  return success();
}

Result<void> WatchBuilder::buildStylesheet(const Item& item, uint32_t id, BuildOutcome& outcome) {
  auto read = bundler_->fs->fs.readFileWithHandle(stylesheet_, item.path, std::nullopt, item.fd);
  if (!read.ok()) return read.error();
  logger::Source source = logger::Source::initPathString(outcome.module_path, read->contents);
  css_scanner::StringOutput out;
  css_scanner::CSSWriter<css_scanner::StringOutput> css(out, *bundler_->linker, source);
  QIR_TRY_VOID(css.run(log_));
  output_.text.reset();
  QIR_TRY_VOID(output_.text.append(out.text));
  outcome.success = true;
  outcome.module_text = output_.text.view();
  return success();
}

}  // namespace qir::http
