/*
 * Turns the first process argument into a command and runs it. The word and alias tables expand
 * from the same QIR_COMMANDS rows as the Tag enum, so a tag's number is its index in both. `start`
 * looks the word up and, for commands that take options, parses them, moves them into a Context
 * and passes that to the command's `exec`. An argument that is no command word, or none at all,
 * goes to `automatic`, which chooses between help, printing a bundle and building.
 */
#include "cli/command.h"

#include "cli/arguments.h"
#include "cli/build_command.h"
#include "cli/discord.h"
#include "cli/help_command.h"
#include "global/output.h"
#include "global/panic.h"
#include "logger/logger.h"

namespace qir::cli {

namespace {

constexpr std::string_view kWords[] = {
#define QIR_COMMAND_WORD(name, word, alias, options) word,
    QIR_COMMANDS(QIR_COMMAND_WORD)
#undef QIR_COMMAND_WORD
};
constexpr std::string_view kAliases[] = {
#define QIR_COMMAND_ALIAS(name, word, alias, options) alias,
    QIR_COMMANDS(QIR_COMMAND_ALIAS)
#undef QIR_COMMAND_ALIAS
};
constexpr size_t kCommandCount = sizeof(kWords) / sizeof(kWords[0]);

// The size test comes first because `size() - 4` would wrap around on a shorter path.
bool endsWithQir(std::string_view path) { return path.size() >= 4 && path.substr(path.size() - 4) == ".qir"; }

Command::Context makeContext(api::TransformOptions&& options, logger::Log& log) {
  Command::Context ctx;
  ctx.start_time = Output::start_time;
  ctx.args = std::move(options);
  ctx.log = &log;
  return ctx;
}

/// "nOt iMpLeMeNtEd yEt" for the run command.
void notImplementedYet() { Output::prettyError<"<r><red>nOt<r> <magenta>iMpLeMeNtEd<r> <yellow>yEt<r>\n">(); }

Result<void> automatic(logger::Log& log) {
  auto handled = QIR_TRY(Arguments::parse(Command::Tag::automatic));
  if (handled.end == Arguments::End::help_text) {
    HelpCommand::execWithReason();
    return success();
  }
  Command::Context ctx = makeContext(std::move(handled.options), log);
  // Only a lone .qir path is printed: "a.qir" goes to the printer, while "a.qir b.tsx" goes on to
  // the build.
  if (ctx.args.entry_points.size() == 1 && endsWithQir(ctx.args.entry_points.front())) {
    return PrintBundleCommand::exec(ctx);
  }
  if (handled.summary) {
    // Only the bundle printer knows --summary.
    clap::Diagnostic diag{"summary", std::nullopt, "summary"};
    (void)diag.report(2, Error::InvalidArgument);
    return Error::InvalidArgument;
  }
  return BuildCommand::exec(ctx);
}

}  // namespace

Command::Tag Command::which(std::optional<std::string_view> word) {
  if (!word) return Tag::automatic;
  for (size_t i = 0; i < kCommandCount; ++i) {
    // "b" equals kAliases[1] and gives Tag::build. An empty alias means there is none; without
    // that test an empty argument would match row 0 and select init.
    if (*word == kWords[i] || (!kAliases[i].empty() && *word == kAliases[i])) return static_cast<Tag>(i);
  }
  return Tag::automatic;
}

std::string_view Command::word(Tag tag) {
  size_t i = static_cast<size_t>(tag);
  // Tag::automatic follows the seven rows, so its index 7 equals kCommandCount and yields an empty
  // word instead of a read past the table.
  return i < kCommandCount ? kWords[i] : std::string_view{};
}

std::string_view Command::alias(Tag tag) {
  size_t i = static_cast<size_t>(tag);
  return i < kCommandCount ? kAliases[i] : std::string_view{};
}

bool Command::isWord(Tag tag, std::string_view positional) {
  // The word of automatic is empty, so an empty positional would otherwise count as a match.
  if (tag == Tag::automatic) return false;
  return positional == word(tag) || (!alias(tag).empty() && positional == alias(tag));
}

Result<void> Command::start(logger::Log& log) {
  const Global::ProcessArgs& args = Global::processArgs();
  std::optional<std::string_view> first;
  // Element 0 is the program path; with argc 1 `first` stays unset and `which` answers automatic.
  if (args.argc >= 2 && args.argv && args.argv[1]) first = std::string_view(args.argv[1]);

  switch (which(first)) {
    case Tag::init:
      return success();
    case Tag::help:
      HelpCommand::execWithReason();
      return success();
    case Tag::discord:
      return openDiscord();
    case Tag::run: {
      // Checks the options like every other command, then says so.
      (void)QIR_TRY(Arguments::parse(Tag::run));
      notImplementedYet();
      return success();
    }
    case Tag::build: {
      auto handled = QIR_TRY(Arguments::parse(Tag::build));
      Context ctx = makeContext(std::move(handled.options), log);
      return BuildCommand::exec(ctx);
    }
    case Tag::dev: {
      auto handled = QIR_TRY(Arguments::parse(Tag::dev));
      Context ctx = makeContext(std::move(handled.options), log);
      return DevCommand::exec(ctx);
    }
    case Tag::qir: {
      auto handled = QIR_TRY(Arguments::parse(Tag::qir));
      Context ctx = makeContext(std::move(handled.options), log);
      return BundleCommand::exec(ctx);
    }
    case Tag::automatic:
      return automatic(log);
  }
  return success();
}

}  // namespace qir::cli
