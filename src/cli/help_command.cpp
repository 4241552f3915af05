#include "cli/help_command.h"

#include <array>

#include "cli/clap.h"
#include "fs/resolve_path.h"
#include "global/fmt.h"
#include "global/output.h"
#include "node_module_bundle/node_module_bundle.h"
#include "platform/files.h"

namespace qir::cli {

namespace {

// Columns: a two-character marker, the command word padded to 9, the
// example arguments padded to 22, then the description. In the coloured
// form the padding after a word stays inside its colour.
inline constexpr FixedString kHelpTemplate =
    "Qir: a fast bundler & transpiler for web software.\n"
    "\n"
    "  <r><b><white>init     <r>                      Setup Qir in \"{s}\"\n"
    "  <r><b><green>dev      <r><d>./a.ts ./b.jsx        <r>Start a Qir Dev Server\n"
    "<d>*<r> <r><b><cyan>build    <r><d>./a.ts ./b.jsx        <r>Make JavaScript-like code runnable & bundle CSS\n"
    "  <r><b><magenta>qir      <r><d>./a.ts ./b.jsx        <r>Bundle dependencies of input files into a "
    "<magenta>.qir<r>\n"
    "  <r><green>run      <r><d>./a.ts                <r>Run a JavaScript-like file with Qir.js\n"
    "  <r><b><blue>discord  <r>                      Open Qir's Discord server\n"
    "  <r><d>help     <r>                      Print this help menu\n";

// The bundle printer's own parameters: the summary switch, and positional
// arguments (the bundle path among them) that it passes over.
inline constexpr clap::Table kPrintBundleParams{std::array{
    clap::ParameterSpec{"", "", std::nullopt, "summary", clap::ValueArity::flag},
    clap::ParameterSpec{"", "", std::nullopt, std::nullopt, clap::ValueArity::list},
}};

}  // namespace

std::string_view HelpCommand::directoryName(std::string_view cwd) {
  size_t end = cwd.size();
  while (end > 0 && cwd[end - 1] == '/') --end;
  size_t start = end;
  while (start > 0 && cwd[start - 1] != '/') --start;
  return cwd.substr(start, end - start);
}

std::string HelpCommand::text(std::string_view dir_name, bool colors) {
  return formatString(prettyForm<kHelpTemplate>(colors), dir_name);
}

void HelpCommand::execWithReason() {
  auto cwd = resolve_path::currentWorkingDirectory();
  std::string_view name = cwd.ok() ? directoryName(*cwd) : std::string_view();
  Output::pretty<kHelpTemplate>(name);
  Output::flush();
}

Result<void> PrintBundleCommand::exec(Command::Context& ctx) {
  if (ctx.args.entry_points.empty()) return Error::MissingEntryPoint;
  const std::string& entry = ctx.args.entry_points.front();
  char real[platform::kMaxPathBytes];
  std::string path(QIR_TRY(platform::realPath(entry, real)));
  if (path.size() > 1023) return Error::NameTooLong;
  int fd = QIR_TRY(platform::openFileAt(platform::kNoFd, path));

  // Read the arguments again for the summary switch. Options of the other
  // commands are passed over; a parse error means "print the code".
  bool summary = false;
  clap::OsIterator iter = clap::OsIterator::fromProcess();
  clap::StreamingClap stream(kPrintBundleParams.view(), iter, nullptr, clap::UnknownLongOption::skip);
  while (true) {
    auto item = stream.next();
    if (!item.ok() || !item->has_value()) break;
    if (!(*item)->param->positional()) summary = true;
  }

  Result<void> result = success();
  if (!summary) {
    Output::flush();
    result = node_module_bundle::NodeModuleBundle::printBundle(fd, 1);
  } else if (auto bundle = node_module_bundle::NodeModuleBundle::loadBundle(fd); bundle.ok()) {
    bundle->printSummary();
  } else {
    // A bundle that cannot be read has no summary: saying nothing would
    // pass for an empty bundle.
    result = bundle.error();
  }
  platform::closeFd(fd);
  return result;
}

}  // namespace qir::cli
