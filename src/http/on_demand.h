#pragma once
// The last responder of the development server: the project's own files.
// The runtime script under "__runtime.js"; JavaScript, TypeScript, JSX,
// JSON and stylesheets transpiled on request; anything else sent as it is.
// Only files inside the project's top-level directory are served.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bundler/bundler.h"
#include "bundler/client_entry.h"
#include "bundler/relative_names.h"
#include "css_scanner/css_bundler.h"
#include "global/error.h"
#include "http/answer.h"
#include "http/module_cache.h"
#include "js_printer/writer.h"
#include "logger/logger.h"
#include "platform/memory.h"
#include "resolver/resolver.h"
#include "string_mutable/mutable_string.h"
#include "watcher/watcher.h"

namespace qir::http {

/// The development server's builds of requested files, on the loop's
/// thread: each file alone, its imports linked to URLs (nothing else is
/// built; the browser asks for them next), printed into memory for the
/// answer, never to disk; a stylesheet joined with the stylesheets it
/// imports. It keeps from request to request what the builds reuse: the
/// print and read buffers, the generated module that starts a page, the
/// stylesheet lists and the files' names.
class ServingBuilds {
 public:
  /// Builds through `bundler`, which outlives it.
  explicit ServingBuilds(bundler::Bundler& bundler) : bundler_(bundler), names_(bundler.session().fs()) {}
  ServingBuilds(const ServingBuilds&) = delete;
  ServingBuilds& operator=(const ServingBuilds&) = delete;

  bundler::Bundler& bundler() const { return bundler_; }

  /// What the build of one file printed.
  struct Served {
    /// The module's text: a view of the print buffer, valid until the next
    /// build.
    std::string_view body;
    /// The buffer `body` is the whole of; the caller may take its text (the
    /// next build then makes a new one).
    MutableString* buffer = nullptr;
    /// The file did not build or could not be read (the log says why).
    bool failed = false;
    /// A module was printed (an external file prints nothing).
    bool printed = false;
  };
  /// Builds the requested file `result` by `loader`, or with `entry` the
  /// module generated to start the page at it. A stylesheet's joined files
  /// are watched by `watcher` (when given). Messages go to `log`.
  Result<Served> build(const resolver::Result& result, options::Loader loader, logger::Log& log,
                       watcher::Watcher* watcher, const bundler::ClientEntryPoint* entry = nullptr);

  /// The module that starts the page at `page` with the framework's client
  /// entry `client_entry`, generated into the record the builds keep.
  Result<const bundler::ClientEntryPoint*> pageStart(std::string_view page, std::string_view client_entry);

  /// Makes the calling thread ready to build modules of up to about
  /// `source_bytes` without taking fresh memory: its node stores and arena
  /// chunks, and the print and read buffers, are made at that size now and
  /// kept. What is made is added to `fresh`, for its pages to be entered
  /// before the first request needs them.
  void prepare(size_t source_bytes, std::vector<platform::MemoryRange>& fresh);

 private:
  bundler::Bundler& bundler_;
  js_printer::BufferWriter printed_;
  std::string read_;
  css_scanner::CSSBundleLists stylesheets_;
  bundler::RelativeNames names_;
  /// Filled in place for each page it starts; never copied.
  bundler::ClientEntryPoint page_start_;
};

/// The answer for a module printed by `loader`: 204 when it is empty; an
/// entity tag (and 304 for a matching If-None-Match) under 64 KiB, and at
/// any size for stylesheets and JSON; otherwise 200 with the text, for
/// every method.
void answerPrintedModule(const Request& request, Response& response, std::string_view text, options::Loader loader);

/// The last responder: the project's files, built on request with a
/// bundler of its own (whose settings each hot-reload client's builder
/// copies), every served file watched, and a module built from a file kept
/// while the file stays the same.
class OnDemand {
 public:
  /// The responder for `session`'s files; its bundler reports its set-up
  /// to `log`, every served file goes to `watcher` (when given).
  static Result<std::unique_ptr<OnDemand>> make(const bundler::BuildSession& session, logger::Log& log,
                                                watcher::Watcher* watcher);
  OnDemand(const OnDemand&) = delete;
  OnDemand& operator=(const OnDemand&) = delete;

  /// Answers `request` from the project, its messages in `log`.
  /// ModuleNotFound (nothing answered) for a path that resolves to no file
  /// of the project; declined when a build printed nothing.
  Result<Outcome> respond(const Request& request, Response& response, logger::Log& log);

  const bundler::Bundler& bundler() const { return *bundler_; }
  ServingBuilds& builds() { return builds_; }
  /// The kept modules (a change of their file makes them stale).
  ModuleCache& modules() { return modules_; }

 private:
  OnDemand(std::unique_ptr<bundler::Bundler> bundler, watcher::Watcher* watcher)
      : bundler_(std::move(bundler)), builds_(*bundler_), watcher_(watcher) {}

  std::unique_ptr<bundler::Bundler> bundler_;
  ServingBuilds builds_;
  ModuleCache modules_;
  watcher::Watcher* watcher_;
};

}  // namespace qir::http
