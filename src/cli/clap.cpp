/*
 * Turns the process's arguments into options and positionals, driven by a table of parameters, and
 * renders the same table as help text. parse pulls one item at a time from StreamingClap::next and
 * files it under the parameter's slot until an empty item or an error comes. next reads the shared
 * iterator and keeps a state between calls: ordinary arguments, the middle of a group of short
 * options, or everything after "--". A failure fills the caller's Diagnostic, if there is one, and
 * report later words it for the user.
 */
#include "cli/clap.h"

#include <new>
#include <string>

#include "global/panic.h"
#include "global/writer.h"

namespace qir::clap {

OsIterator OsIterator::fromProcess() {
  const Global::ProcessArgs& p = Global::processArgs();
  const char* const* argv = const_cast<const char* const*>(p.argv);
  size_t count = argv ? static_cast<size_t>(p.argc) : 0;
  return OsIterator(std::span<const char* const>(argv, count));
}

// ---------------------------------------------------------------------------
// Diagnostic

Result<void> Diagnostic::report(int fd, Error error) const {
  std::string_view prefix;
  std::string_view name;
  // Declared outside the branch because name becomes a view of it and is written at the end of the
  // function.
  char letter = 0;
  if (short_name) {
    prefix = "-";
    letter = *short_name;
    name = std::string_view(&letter, 1);
  } else if (long_name) {
    prefix = "--";
    name = *long_name;
  } else {
    name = argument;
  }

  std::string_view before;
  std::string_view after;
  switch (error) {
    case Error::DoesntTakeValue:
      before = "The argument '";
      after = "' does not take a value\n";
      break;
    case Error::MissingValue:
      before = "The argument '";
      after = "' requires a value but none was supplied\n";
      break;
    case Error::InvalidArgument:
      before = "Invalid argument '";
      after = "'\n";
      break;
    // Other errors have no wording around an argument, so only their name is printed and the
    // stored argument is left out.
    default:
      QIR_TRY_VOID(writeAllToFd(fd, "Error while parsing arguments: "));
      QIR_TRY_VOID(writeAllToFd(fd, errorName(error)));
      return writeAllToFd(fd, "\n");
  }
  QIR_TRY_VOID(writeAllToFd(fd, before));
  QIR_TRY_VOID(writeAllToFd(fd, prefix));
  QIR_TRY_VOID(writeAllToFd(fd, name));
  return writeAllToFd(fd, after);
}

// ---------------------------------------------------------------------------
// StreamingClap

Error StreamingClap::fail(Error e, std::string_view argument, std::optional<char> short_name,
                          std::optional<std::string_view> long_name) {
  if (diagnostic_) *diagnostic_ = Diagnostic{argument, short_name, long_name};
  return e;
}

// The first positional parameter of the table, searched for once. The separate flag lets a null
// result be remembered too, so a table without positionals is not scanned again for each argument.
const Param* StreamingClap::positionalParam() {
  if (!positional_searched_) {
    positional_searched_ = true;
    for (const Param& p : table_.params) {
      if (p.positional()) {
        positional_ = &p;
        break;
      }
    }
  }
  return positional_;
}

// Gives the next item, an error, or an empty optional at the end of the arguments. One argument
// can take several calls: "-abc" with three flags yields three items.
Result<std::optional<ParsedArg>> StreamingClap::next() {
  switch (state_) {
    case State::chaining:
      return chainging();
    // After "--" nothing is read as an option, so "-x" is a plain value here.
    case State::rest_positional: {
      auto arg = iter_.next();
      if (!arg) return std::optional<ParsedArg>();
      const Param* p = positionalParam();
      if (!p) return fail(Error::InvalidArgument, *arg, std::nullopt, std::nullopt);
      return std::optional<ParsedArg>(ParsedArg{p, *arg});
    }
    case State::normal:
      break;
  }

  while (true) {
    auto next_arg = iter_.next();
    if (!next_arg) return std::optional<ParsedArg>();
    std::string_view arg = *next_arg;

    // Must come before the prefix tests: "--" would otherwise be a long option with an empty name,
    // and a lone "-" would start a chain with no letter in it. An empty argument is a positional
    // too.
    if (arg.size() <= 1 || arg == "--") return positional(arg);
    if (arg.starts_with("--")) {
      auto item = longOption(arg.substr(2));
      // A skipped unknown option yields nothing; go on with the next argument.
      if (item.ok() && !item->has_value() && unknown_ == UnknownLongOption::skip && skipped_) {
        skipped_ = false;
        continue;
      }
      return item;
    }
    if (arg[0] == '-') {
      state_ = State::chaining;
      chain_text_ = arg.substr(1);
      chain_index_ = 0;
      return chainging();
    }
    return positional(arg);
  }
}

// Splits at the first '=' only: "define=a=b" is the name "define" with the value "a=b". "name="
// carries an empty value, which counts as given.
Result<std::optional<ParsedArg>> StreamingClap::longOption(std::string_view text) {
  size_t eq = text.find('=');
  std::string_view name = text.substr(0, eq);
  std::optional<std::string_view> value;
  if (eq != std::string_view::npos) value = text.substr(eq + 1);

  const Param* match = nullptr;
  for (const Param& p : table_.params) {
    if (p.long_name && *p.long_name == name) {
      match = &p;
      break;
    }
  }
  if (!match) {
    switch (unknown_) {
      case UnknownLongOption::error:
        return fail(Error::InvalidArgument, text, std::nullopt, name);
      case UnknownLongOption::stop:
        // Nothing after it is looked at.
        while (iter_.next()) {
        }
        return std::optional<ParsedArg>();
      // Only the option itself is passed over. In "--unknown x" the "x" is then read as an
      // argument of its own; "--unknown=x" goes as a whole.
      case UnknownLongOption::skip:
        skipped_ = true;
        return std::optional<ParsedArg>();
    }
  }

  if (match->arity == ValueArity::flag) {
    if (value) return fail(Error::DoesntTakeValue, text, std::nullopt, match->long_name);
    return std::optional<ParsedArg>(ParsedArg{match, std::nullopt});
  }
  if (!value) {
    // The following argument is taken whatever it looks like, even if it starts with a dash.
    value = iter_.next();
    if (!value) return fail(Error::MissingValue, text, std::nullopt, match->long_name);
  }
  return std::optional<ParsedArg>(ParsedArg{match, value});
}

// Reads one letter of a short option group. chain_index_ must be inside chain_text_: next starts a
// chain only with at least one letter after the dash, and the index moves on only while letters
// remain.
Result<std::optional<ParsedArg>> StreamingClap::chainging() {
  std::string_view text = chain_text_;
  size_t index = chain_index_;
  char letter = text[index];

  const Param* match = nullptr;
  for (const Param& p : table_.params) {
    if (p.short_name && *p.short_name == letter) {
      match = &p;
      break;
    }
  }
  if (!match) {
    state_ = State::normal;
    return fail(Error::InvalidArgument, text, letter, std::nullopt);
  }

  size_t next = index + 1;
  if (match->arity == ValueArity::flag) {
    if (next < text.size() && text[next] == '=') {
      state_ = State::normal;
      return fail(Error::DoesntTakeValue, text, letter, std::nullopt);
    }
    if (next < text.size()) {
      chain_index_ = next;
    } else {
      state_ = State::normal;
    }
    return std::optional<ParsedArg>(ParsedArg{match, std::nullopt});
  }

  // An option with a value ends the chain, since the rest of the text belongs to it. If a is a
  // flag and b takes a value, "-abc" gives a, then b with "c"; "-ab=c" gives the same, and "-ab c"
  // takes the value from the next argument.
  state_ = State::normal;
  if (next < text.size()) {
    size_t from = text[next] == '=' ? next + 1 : next;
    return std::optional<ParsedArg>(ParsedArg{match, text.substr(from)});
  }
  auto value = iter_.next();
  if (!value) return fail(Error::MissingValue, text, letter, std::nullopt);
  return std::optional<ParsedArg>(ParsedArg{match, *value});
}

Result<std::optional<ParsedArg>> StreamingClap::positional(std::string_view arg) {
  const Param* p = positionalParam();
  if (!p) return fail(Error::InvalidArgument, arg, std::nullopt, std::nullopt);
  if (arg == "--") {
    // The state is never left again, so the remaining arguments all stay positional. A "--" with
    // nothing after it just ends the parse.
    state_ = State::rest_positional;
    auto value = iter_.next();
    if (!value) return std::optional<ParsedArg>();
    return std::optional<ParsedArg>(ParsedArg{p, *value});
  }
  return std::optional<ParsedArg>(ParsedArg{p, arg});
}

// ---------------------------------------------------------------------------
// parse

namespace {

// Lists grow by half their capacity plus 8, like the program's other
// growable buffers.
Result<void> append(std::vector<std::string_view>& list, std::string_view value) {
  try {
    // Growing by hand before push_back keeps the steps independent of the library's own policy:
    // requested capacities go 0, 8, 20, 38.
    if (list.size() == list.capacity()) list.reserve(list.capacity() + list.capacity() / 2 + 8);
    list.push_back(value);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return success();
}

}  // namespace

Result<ParsedArgs> parse(TableView table, OsIterator& iter, Diagnostic* diagnostic,
                         UnknownLongOption unknown) {
  ParsedArgs args;
  args.program_path = iter.programPath();
  try {
    // Sized up front because a parameter's slot indexes straight into the array of its arity.
    args.singles.assign(table.single_count, std::nullopt);
    args.lists.assign(table.list_count, {});
    args.flags.assign(table.flag_count, false);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }

  StreamingClap stream(table, iter, diagnostic, unknown);
  while (true) {
    auto item = stream.next();
    if (!item.ok()) return item.error();
    if (!item->has_value()) break;
    const ParsedArg& arg = **item;
    const Param& p = *arg.param;
    // Tested before the arity, as positionals have their own list and use no slot. Their items
    // always carry a value, so the dereference holds.
    if (p.positional()) {
      QIR_TRY_VOID(append(args.positionals, *arg.value));
      continue;
    }
    switch (p.arity) {
      case ValueArity::flag: args.flags[p.slot] = true; break;
      // A repeated option overwrites the earlier value, so the last one wins; lists keep them all
      // in order.
      case ValueArity::single: args.singles[p.slot] = arg.value; break;
      case ValueArity::list: QIR_TRY_VOID(append(args.lists[p.slot], *arg.value)); break;
    }
  }
  for (auto& list : args.lists) list.shrink_to_fit();
  args.positionals.shrink_to_fit();
  return args;
}

// ---------------------------------------------------------------------------
// help

namespace {

// Must count exactly what helpText writes: 2 for "-x" or its blanks, 4 for ", --", 3 for " <" and
// ">", 6 for " <" and ">...". "-h, --help" is 2 + 4 + 4 = 10.
size_t nameColumnWidth(const ParameterSpec& s) {
  size_t width = 2;
  if (s.long_name) width += 4 + s.long_name->size();
  if (s.arity == ValueArity::single) width += 3 + s.value_name.size();
  if (s.arity == ValueArity::list) width += 6 + s.value_name.size();
  return width;
}

}  // namespace

std::string helpText(TableView table) {
  size_t column = 0;
  for (const ParameterSpec& s : table.specs) column = std::max(column, nameColumnWidth(s));

  std::string out;
  for (const ParameterSpec& s : table.specs) {
    if (!s.short_name && !s.long_name) continue;
    out += '\t';
    if (s.short_name) {
      out += '-';
      out += *s.short_name;
    } else {
      out += "  ";
    }
    if (s.long_name) {
      // Both separators are two characters wide, so long names line up with or without a short
      // one.
      out += s.short_name ? ", " : "  ";
      out += "--";
      out += *s.long_name;
    }
    if (s.arity != ValueArity::flag) {
      out += " <";
      out += s.value_name;
      out += s.arity == ValueArity::list ? ">..." : ">";
    }
    // Cannot wrap below zero, because column is the maximum over the same specs, including those
    // skipped above.
    out.append(column - nameColumnWidth(s), ' ');
    out += '\t';
    out += s.description;
    out += '\n';
  }
  return out;
}

void help(int fd, TableView table) { (void)writeAllToFd(fd, helpText(table)); }

}  // namespace qir::clap
