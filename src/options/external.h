#pragma once
// The imports a build leaves alone: package names, absolute paths and
// patterns with one '*' wildcard, plus the Node.js built-in modules when the
// output targets node.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "options/loader.h"

namespace qir::logger {
class Log;
}

namespace qir::options {

/// A pattern with one wildcard: the text before and after its '*'.
struct WildcardPattern {
  std::string prefix;
  std::string suffix;
};

#define QIR_NODE_BUILTINS(X)                                                                                \
  X(_http_agent) X(_http_client) X(_http_common) X(_http_incoming) X(_http_outgoing) X(_http_server)        \
  X(_stream_duplex) X(_stream_passthrough) X(_stream_readable) X(_stream_transform) X(_stream_wrap)         \
  X(_stream_writable) X(_tls_common) X(_tls_wrap) X(assert) X(async_hooks) X(buffer) X(child_process)       \
  X(cluster) X(console) X(constants) X(crypto) X(dgram) X(diagnostics_channel) X(dns) X(domain) X(events)   \
  X(fs) X(http) X(http2) X(https) X(inspector) X(module) X(net) X(os) X(path) X(perf_hooks) X(process)      \
  X(punycode) X(querystring) X(readline) X(repl) X(stream) X(string_decoder) X(sys) X(timers) X(tls)        \
  X(trace_events) X(tty) X(url) X(util) X(v8) X(vm) X(wasi) X(worker_threads) X(zlib)

/// The Node.js built-in module names, in table order.
inline constexpr std::string_view NodeBuiltinPatterns[] = {
#define QIR_NODE_BUILTIN_NAME(name) #name,
    QIR_NODE_BUILTINS(QIR_NODE_BUILTIN_NAME)
#undef QIR_NODE_BUILTIN_NAME
};

/// The external modules of a build.
struct ExternalModules {
  /// Matched exactly.
  std::unordered_set<std::string> package_names;
  /// Resolved and normalised.
  std::unordered_set<std::string> absolute_paths;
  /// In the order given.
  std::vector<WildcardPattern> wildcards;

  /// The record for the external list. A second '*' in an entry logs an
  /// error and stops reading the list (with no patterns at all). A path that
  /// cannot be resolved prints a message and ends the process.
  static ExternalModules init(std::string_view top_level_dir, const std::vector<std::string>& external,
                              logger::Log& log, Platform platform);

  /// Whether `name` is a Node.js built-in module name, byte for byte.
  static bool isNodeBuiltin(std::string_view name);
};

}  // namespace qir::options
