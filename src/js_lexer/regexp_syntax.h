#pragma once
// The syntax of a regular-expression literal: its pattern and its flags, as
// the language defines them with and without the `u` and `v` flags (without
// them the pattern is read with the web browsers' leniency: a lone `{` or `]`
// is a literal character, an unknown escape stands for itself, `\8` is no
// back reference). The lexer only finds where a literal ends; this says
// whether the engine will accept it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qir::js_lexer {

struct RegExpProblem {
  /// Byte offset into the literal (its opening slash is offset 0).
  uint32_t offset = 0;
  std::string message;
};

/// Checks the literal `/pattern/flags`; nullopt when it is valid. Runs
/// without allocating unless the pattern has named groups or is invalid.
std::optional<RegExpProblem> checkRegExpLiteral(std::string_view literal);

}  // namespace qir::js_lexer
