#pragma once
// Files of the project's public folder, sent as they are: the request path
// normalised inside the folder, then the file itself, "<path>.html" and
// "<path>/index.html" for paths without an extension, "index.html" for the
// root. Nothing outside the project's top-level directory is ever served,
// not through ".." and not through a symbolic link.

#include <optional>

#include "http/answer.h"
#include "http/serve_result.h"
#include "logger/logger.h"
#include "options/framework.h"
#include "watcher/watcher.h"

namespace qir::http {

/// Answers `request` with the public folder's file for it (watched by
/// `watcher`), or declines. Opening the folder fails once with a message (in
/// `log` and on standard error) and turns the folder off; every other
/// failure is "not found": declined.
Outcome servePublicFolder(const Request& request, Response& response, options::RouteConfig& routes,
                          std::string_view top_level_dir, watcher::Watcher* watcher, logger::Log& log);

}  // namespace qir::http
