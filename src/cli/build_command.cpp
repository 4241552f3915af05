#include "cli/build_command.h"

#include <algorithm>

namespace qir::cli {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string_view BuildCommand::commonDirectory(std::span<const std::string_view> paths) {
  if (paths.empty()) return {};
  if (paths.size() == 1) return paths.front();

  size_t shortest = paths.front().size();
  for (std::string_view p : paths) shortest = std::min(shortest, p.size());
  if (shortest == 0) return "/";

  size_t stop = 0;
  size_t last_separator = std::string_view::npos;
  for (; stop < shortest; ++stop) {
    char c = paths.front()[stop];
    bool same = std::all_of(paths.begin(), paths.end(), [&](std::string_view p) { return p[stop] == c; });
    if (!same) break;
    if (isSeparator(c)) last_separator = stop;
  }
  if (stop == 0) return "/";

  // The walk ran into the end of one path, and another goes on with a
  // separator right there: the shorter path is the directory itself.
  for (std::string_view p : paths) {
    if (p.size() > stop + 1 && isSeparator(p[stop])) return p.substr(0, stop + 1);
  }
  if (last_separator == std::string_view::npos) return {};
  return paths.front().substr(0, last_separator + 1);
}

std::string BuildCommand::kilobytes(uint64_t bytes) {
  // Hundredths of a kilobyte, half up, in exact integers.
  uint64_t hundredths = bytes / 10 + (bytes % 10 >= 5 ? 1 : 0);
  std::string out = std::to_string(hundredths / 100);
  out += '.';
  uint64_t frac = hundredths % 100;
  out += static_cast<char>('0' + frac / 10);
  out += static_cast<char>('0' + frac % 10);
  return out;
}

std::string BuildCommand::listingLine(std::string_view listed, size_t width, uint64_t bytes) {
  std::string line = "\n  ";
  line += listed;
  size_t pad = width > listed.size() ? width - listed.size() : 0;
  line.append(pad + 2, ' ');
  line += kilobytes(bytes);
  line += " KB\n";
  return line;
}

Result<void> BuildCommand::exec(Command::Context& ctx) {
  (void)ctx;
  // The bundler and the single-file transform arrive with the parser and
  // the printer; until then a build ends with a clear error.
  return Error::NotImplemented;
}

Result<void> DevCommand::exec(Command::Context& ctx) {
  (void)ctx;
  return Error::NotImplemented;
}

Result<void> BundleCommand::exec(Command::Context& ctx) {
  (void)ctx;
  return Error::NotImplemented;
}

}  // namespace qir::cli
