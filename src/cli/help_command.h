#pragma once
// The list of commands, and the command that shows a node_modules bundle
// file (its code, or a summary of its packages with --summary).

#include <string>
#include <string_view>

#include "cli/command.h"
#include "global/error.h"

namespace qir::cli {

struct HelpCommand {
  /// Prints the list of commands to standard output; never fails.
  static void execWithReason();

  /// The list of commands for the directory `dir_name`, coloured or plain.
  static std::string text(std::string_view dir_name, bool colors);

  /// The last component of `cwd` ("site" for "/srv/web/site/"), empty for "/".
  static std::string_view directoryName(std::string_view cwd);
};

struct PrintBundleCommand {
  /// Prints the bundle file named by the only entry point.
  static Result<void> exec(Command::Context& ctx);
};

}  // namespace qir::cli
