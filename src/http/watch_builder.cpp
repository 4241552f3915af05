#include "http/watch_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "api/schema_codec.h"
#include "bundler/build_file.h"
#include "js_ast/store.h"
#include "platform/files.h"
#include "platform/time.h"
#include "string_mutable/mutable_string.h"

namespace qir::http {

namespace {

/// A host name, an IPv4 or bracketed IPv6 address, with an optional port:
/// nothing that could leave a URL or a string of the module.
bool isPlainHost(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<WatchBuilder>> WatchBuilder::make(const bundler::Bundler& server, watcher::Watcher& watcher,
                                                         uint64_t start_ns, std::string_view page_host) {
  std::unique_ptr<WatchBuilder> builder;
  try {
    builder.reset(new WatchBuilder(watcher, start_ns));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  // Rebuilt modules run from memory, where a root-relative import has no
  // base: their links name the page's host.
  std::optional<options::BundleOptions> for_page;
  const options::BundleOptions& served = server.linkOptions();
  if (served.root_relative_urls) {
    try {
      for_page.emplace(served);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    const std::string origin = isPlainHost(page_host) ? "http://" + std::string(page_host) : *served.origin_text;
    QIR_TRY_VOID(for_page->linkAsServedFrom(origin, false));
  }
  builder->bundler_ =
      QIR_TRY(bundler::Bundler::make(server.session(), builder->log_, for_page ? &*for_page : &served));
  return builder;
}

uint32_t WatchBuilder::timestamp() const {
  return static_cast<uint32_t>((platform::monotonicNanos() - start_ns_) / 1000000);
}

Result<void> WatchBuilder::fail(BuildOutcome& outcome, Error why) {
  outcome.success = false;
  outcome.module_text = {};
  // A failure says why, in its log or else on the terminal.
  if (log_.msgs.empty() && why != Error::None) outcome.cause = std::string(errorName(why));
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

namespace {

// What a file's status says of its contents: a write changes its size or
// one of its times.
struct ContentsStamp {
  off_t size = -1;
  timespec modified{}, changed{};
  bool operator==(const ContentsStamp& o) const {
    return size == o.size && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

ContentsStamp stampOf(int fd) {
  auto st = platform::fstatFd(fd);
  if (!st.ok()) return {};
  return {st->st_size, st->st_mtim, st->st_ctim};
}

// A file written while it was read is built again once it holds still,
// within this many tries and this pause between them.
constexpr int kSettleTries = 20;
constexpr auto kSettlePause = std::chrono::milliseconds(10);

}  // namespace

Result<BuildOutcome> WatchBuilder::build(uint32_t id, uint32_t timestamp, Room& room) {
  ++build_count_;
  for (int tries = 1;; ++tries) {
    log_ = logger::Log(logger::LogLevel::warn);
    BuildOutcome outcome;
    outcome.id = id;
    outcome.from_timestamp = timestamp;
    Error unreadable = Error::None;
    std::optional<watcher::Watcher::OpenedFile> item = watcher_.openFile(id, &unreadable);
    if (!item) {
      outcome.completed_timestamp = this->timestamp();
      if (unreadable == Error::None) {
        outcome.cause = "no watched file has the id " + std::to_string(id);
        return outcome;
      }
      // Listed, but gone from its path since it was announced.
      QIR_TRY_VOID(readFailure(id, unreadable, outcome));
      return outcome;
    }
    const ContentsStamp before = stampOf(item->fd);
    Result<BuildOutcome> built = buildOpened(*item, outcome, room);
    const bool settled = stampOf(item->fd) == before;
    platform::closeFd(item->fd);
    if (settled || tries == kSettleTries) return built;
    std::this_thread::sleep_for(kSettlePause);
  }
}

Result<void> WatchBuilder::readFailure(uint32_t id, Error error, BuildOutcome& outcome) {
  std::string path;
  {
    MutexGuard lock(watcher_.mutex());
    if (std::optional<size_t> at = watcher_.indexOf(id)) path = std::string(watcher_.path(*at));
  }
  auto relative = bundler_->session().fs().relativeTo(path);
  try {
    outcome.module_path = std::string(relative.ok() ? *relative : std::string_view(path));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  (void)log_.addErrorFmt(nullptr, logger::Loc::empty(), "Cannot read \"{s}\": {s}",
                         std::string_view(outcome.module_path), errorName(error));
  return fail(outcome);
}

Result<BuildOutcome> WatchBuilder::buildOpened(const Item& item, BuildOutcome& outcome, Room& room) {
  auto relative = bundler_->session().fs().relativeTo(item.path);
  try {
    outcome.module_path = std::string(relative.ok() ? *relative : std::string_view(item.path));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  if (item.loader == options::Loader::file) {
    // Nothing builds a file that is sent as it is: the page reloads it.
    outcome.completed_timestamp = this->timestamp();
    outcome.cause = "a file sent as it is has no module to build";
    return outcome;
  }
  outcome.loader = static_cast<uint8_t>(options::loaderToApi(item.loader));
  // The nodes of this build, the stylesheet's resolutions included.
  js_ast::StoreScope nodes;
  Result<void> built = success();
  try {
    built = rebuild(item, outcome, room);
  } catch (const std::bad_alloc&) {
    built = Error::OutOfMemory;
  }
  if (!built.ok()) return built.error();
  outcome.completed_timestamp = this->timestamp();
  return outcome;
}

Result<void> WatchBuilder::rebuild(const Item& item, BuildOutcome& outcome, Room& room) {
  name_ = outcome.module_path;
  bundler::BuildInput input = bundler::projectFileInput(item.path, item.loader, name_, bundler_->linker(), &room.input);
  input.fd = item.fd;
  bundler::StylesheetJoin join{&watcher_, room.css_lists};
  input.join = &join;
  bundler::BuildStep failed_at;
  auto built = bundler::buildFile(bundler_->session(), input, room.output, log_, &failed_at);
  // A link that cannot go on ends the client; a file the user has to fix, or
  // a node_modules bundle that lacks what the file imports now, is a failure
  // the client and the terminal are told of (the log says to run `qir qir`).
  if (!built.ok() && failed_at == bundler::BuildStep::link && built.error() != Error::RebuildJSB)
    return built.error();
  // An import that leads nowhere would fail in the browser: the client is
  // told now, with the message. A joined stylesheet goes with what its scan
  // stepped over (the terminal shows it).
  const bool stylesheet = item.loader == options::Loader::css;
  if (!built.ok() || (!stylesheet && log_.hasErrors())) return fail(outcome, built.ok() ? Error::None : built.error());
  outcome.success = true;
  outcome.module_text = built->code;
  outcome.line_count = static_cast<uint32_t>(built->line_count);
  return success();
}

}  // namespace qir::http
