#pragma once
// The commands that build: `build` (and the automatic command with entry
// points), `dev` and `qir`, and the output listing that a writing build
// prints.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "global/error.h"

namespace qir::cli {

struct BuildCommand {
  /// Builds or transforms the entry points of `ctx.args`.
  static Result<void> exec(Command::Context& ctx);

  /// The directory that every input path of a listing shares, ending with
  /// its separator ('/' and '\' both count): "" without paths, the whole
  /// path for one, "/" when nothing is shared.
  static std::string_view commonDirectory(std::span<const std::string_view> paths);

  /// A size in bytes as kilobytes with two decimals, rounded half up:
  /// 1234 -> "1.23", 1005 -> "1.01", 0 -> "0.00".
  static std::string kilobytes(uint64_t bytes);

  /// One listing line: "\n  <path><padding><size> KB\n", the path column
  /// padded to `width` plus two spaces.
  static std::string listingLine(std::string_view listed, size_t width, uint64_t bytes);
  /// The same line, added to `out`.
  static void appendListingLine(std::string& out, std::string_view listed, size_t width, uint64_t bytes);
};

/// The development server command.
struct DevCommand {
  static Result<void> exec(Command::Context& ctx);
};

/// The node_modules bundle command (`qir qir`).
struct BundleCommand {
  static Result<void> exec(Command::Context& ctx);
};

}  // namespace qir::cli
