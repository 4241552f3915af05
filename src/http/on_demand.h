#pragma once
// The last responder of the development server: the project's own files.
// The runtime script under "__runtime.js"; JavaScript, TypeScript, JSX,
// JSON and stylesheets transpiled on request; anything else sent as it is.
// Only files inside the project's top-level directory are served.

#include "bundler/bundler.h"
#include "global/error.h"
#include "http/module_cache.h"
#include "http/answer.h"
#include "logger/logger.h"
#include "watcher/watcher.h"

namespace qir::http {

/// The answer for a module printed by `loader`: 204 when it is empty; an
/// entity tag (and 304 for a matching If-None-Match) under 64 KiB, and at
/// any size for stylesheets and JSON; otherwise 200 with the text, for
/// every method.
void answerPrintedModule(const Request& request, Response& response, std::string_view text, options::Loader loader);

/// Answers `request` from the project through `bundler`; every served file
/// goes to `watcher`. ModuleNotFound (nothing answered) for a path that
/// resolves to no file of the project; declined when a build printed
/// nothing. With `modules`, a module built from a file is kept there and
/// answers the next requests while its file stays the same.
Result<Outcome> handleRequest(const Request& request, Response& response, logger::Log& log, bundler::Bundler& bundler,
                              watcher::Watcher* watcher, ModuleCache* modules = nullptr);

}  // namespace qir::http
