#pragma once
// Command dispatch: the first process argument picks a command, which runs
// the option handling and hands its transform options to the part of the
// system that does the work.

#include <cstdint>
#include <optional>
#include <string_view>

#include "api/schema.h"
#include "global/error.h"

namespace qir::logger {
class Log;
}

namespace qir::cli {

/// The command list: one row per command, the words that select it
/// (exact and case-sensitive), and whether it parses options.
#define QIR_COMMANDS(X)                  \
  X(init, "init", "", false)             \
  X(build, "build", "b", true)           \
  X(dev, "dev", "d", true)               \
  X(run, "run", "r", true)               \
  X(qir, "qir", "", true)                \
  X(discord, "discord", "", false)       \
  X(help, "help", "", false)

struct Command {
  enum class Tag : uint8_t {
#define QIR_COMMAND_TAG(name, word, alias, options) name,
    QIR_COMMANDS(QIR_COMMAND_TAG)
#undef QIR_COMMAND_TAG
    /// Anything else, or no argument at all.
    automatic,
  };

  /// What the build command and the bundle printer receive.
  struct Context {
    /// Wall-clock nanoseconds of the program start.
    __int128 start_time = 0;
    api::TransformOptions args;
    logger::Log* log = nullptr;
  };

  /// The command that `word` selects; automatic when none matches.
  static Tag which(std::optional<std::string_view> word);
  /// The long word of a command; empty for the automatic command.
  static std::string_view word(Tag tag);
  /// The short word of a command ("b" for build), or empty.
  static std::string_view alias(Tag tag);
  /// Whether `positional` is one of the words of `tag`.
  static bool isWord(Tag tag, std::string_view positional);

  /// Runs the command named by the process arguments.
  static Result<void> start(logger::Log& log);
};

}  // namespace qir::cli
