/*
 * Checks number literals from both sides: the values, BigInt digits and octal flag of valid ones,
 * the message for each malformed one, and the point where a literal stops and the next token
 * begins. Values are compared exactly, without a tolerance, so a result that is off in its last
 * bit fails. Valid literals are examined on the lexer itself, while errors and boundaries go
 * through test::tokens, which renders the whole text as one string.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lex_helpers.h"

namespace qir::js_lexer {
namespace {

// The value column is compared for numeric literals only; for a BigInt the digits in bigint are
// what counts.
struct NumberCase {
  std::string_view src;
  T token;
  double value;
  std::string_view bigint = "";  // the BigInt digits
  bool legacyOctal = false;
};

// A zero followed by 0 to 7 sets the legacy octal flag, and the flag stays even if a later digit
// makes the number decimal: 017 is 15, but 0128 is 128, both flagged. 08 and 0912 start with 8 or
// 9 after the zero, so they are plain decimals without the flag. Values too large or too small for
// a double become infinity or 0 without a message.
TEST(Numbers, Values) {
  // Above 2^53 doubles are 2 apart. 0x20000000000001 is 2^53 + 1, a tie that goes down to the even
  // neighbour; 0x20000000000003 is a tie that goes up to 2^53 + 4. At 2^63 the gap is 2048, so
  // adding 0x400 is a tie and goes down, while 0x401 is past the middle and goes up. The 32-digit
  // case is a tie but for its very last digit, so digits that no longer fit in 64 bits must still
  // influence the rounding.
  const NumberCase cases[] = {
      {"0", T::t_numeric_literal, 0},
      {"7", T::t_numeric_literal, 7},
      {"123456789", T::t_numeric_literal, 123456789},
      {"1234567890", T::t_numeric_literal, 1234567890},
      {"4294967296", T::t_numeric_literal, 4294967296.0},
      {"1_000_000", T::t_numeric_literal, 1000000},
      {"1_000_000_000_000", T::t_numeric_literal, 1e12},
      {"1.5", T::t_numeric_literal, 1.5},
      {".5", T::t_numeric_literal, 0.5},
      {"1.", T::t_numeric_literal, 1},
      {"0.1", T::t_numeric_literal, 0.1},
      {"1e3", T::t_numeric_literal, 1000},
      {"1E+3", T::t_numeric_literal, 1000},
      {"25e-1", T::t_numeric_literal, 2.5},
      {"1_0.2_5e1_0", T::t_numeric_literal, 10.25e10},
      {"1e400", T::t_numeric_literal, HUGE_VAL},
      {"1e-400", T::t_numeric_literal, 0},
      {"08", T::t_numeric_literal, 8},
      {"0912", T::t_numeric_literal, 912},
      {"08.5", T::t_numeric_literal, 8.5},
      {"09e1", T::t_numeric_literal, 90},
      {"017", T::t_numeric_literal, 15, "", true},
      {"0128", T::t_numeric_literal, 128, "", true},
      // An 8 or 9 makes the digits decimal, and a decimal takes a fraction
      // and an exponent.
      {"0128.5", T::t_numeric_literal, 128.5, "", true},
      {"019e1", T::t_numeric_literal, 190, "", true},
      {"0019.25e-1", T::t_numeric_literal, 1.925, "", true},
      {"00", T::t_numeric_literal, 0, "", true},
      {"0b1010", T::t_numeric_literal, 10},
      {"0B1_1", T::t_numeric_literal, 3},
      {"0o777", T::t_numeric_literal, 511},
      {"0xFF", T::t_numeric_literal, 255},
      {"0Xdead_BEEF", T::t_numeric_literal, 3735928559.0},
      // Radix literals beyond 2^53 are rounded once, to nearest even.
      {"0x20000000000001", T::t_numeric_literal, 9007199254740992.0},
      {"0x20000000000003", T::t_numeric_literal, 9007199254740996.0},
      {"0x1FFFFFFFFFFFFF", T::t_numeric_literal, 9007199254740991.0},
      {"0x100000000000000001", T::t_numeric_literal, 18446744073709551616.0 * 16},
      {"0x20000000000001000000000000000001", T::t_numeric_literal, 0x20000000000002p72},
      {"0b100000000000000000000000000000000000000000000000000001", T::t_numeric_literal, 9007199254740992.0},
      {"0o400000000000000001", T::t_numeric_literal, 9007199254740992.0},
      {"0x8000000000000400", T::t_numeric_literal, 9223372036854775808.0},
      {"0x8000000000000401", T::t_numeric_literal, 9223372036854777856.0},
      {"0x8000000000000C00", T::t_numeric_literal, 9223372036854779904.0},
      {"0xFFFFFFFFFFFFFFFFFFFF", T::t_numeric_literal, 1208925819614629174706176.0},
      // Long decimal integers are converted once, correctly.
      {"9007199254740993", T::t_numeric_literal, 9007199254740992.0},
      {"9007199254740995", T::t_numeric_literal, 9007199254740996.0},
      {"123456789012345678901234567890", T::t_numeric_literal, 1.2345678901234568e29},
      {"0n", T::t_big_integer_literal, 0, "0"},
      {"123n", T::t_big_integer_literal, 123, "123"},
      {"1_000_000n", T::t_big_integer_literal, 1000000, "1000000"},
      {"0xF_Fn", T::t_big_integer_literal, 255, "0xFF"},
      {"0b11n", T::t_big_integer_literal, 3, "0b11"},
  };
  for (const auto& c : cases) {
    test::LexFixture f(c.src);
    auto lex = Lexer::init(f.log, f.source, f.arena);
    ASSERT_TRUE(lex.ok()) << c.src << ": " << test::messages(f.log);
    EXPECT_EQ(lex->token, c.token) << c.src;
    EXPECT_EQ(lex->raw(), c.src);
    if (c.token == T::t_numeric_literal) {
      EXPECT_EQ(lex->number, c.value) << c.src;
    }
    if (c.token == T::t_big_integer_literal) {
      // The digits arrive through identifier, without separators and without the n but with the
      // radix prefix: 0xF_Fn gives 0xFF.
      EXPECT_EQ(lex->identifier, c.bigint) << c.src;
    }
    // Checked for every row, so a flag raised on an ordinary number also fails.
    EXPECT_EQ(lex->is_legacy_octal_literal, c.legacyOctal) << c.src;
    // The end must follow at once, which shows that no character of the literal was left over as
    // another token.
    ASSERT_TRUE(lex->next().ok()) << c.src;
    EXPECT_EQ(lex->token, T::t_end_of_file) << c.src;
    EXPECT_EQ(f.log.errors, 0u) << c.src;
  }
}

// A malformed literal ends the lexing with an error and gives no token. The message has length 0
// and stands at the start of the literal, not at the bad character: for x = 12a that is offset 4.
TEST(Numbers, Errors) {
  struct Case {
    std::string_view src;
    std::string_view messages;
  };
  // Near misses get different messages. 1_e5 has a misplaced separator, but 1e_5 lacks exponent
  // digits; 0xg has no digit after its prefix, while 0b1a has one and then a wrong one. A name may
  // not touch a number even if it is a keyword, as in 3in. 08n is refused for its leading zero,
  // 017n for being octal.
  const Case cases[] = {
      {"1__0", "error A numeric separator \"_\" must stand between two digits @0+0"},     {"1_", "error A numeric separator \"_\" must stand between two digits @0+0"},
      {"1_.5", "error A numeric separator \"_\" must stand between two digits @0+0"},     {"1._5", "error A numeric separator \"_\" must stand between two digits @0+0"},
      {"1_e5", "error A numeric separator \"_\" must stand between two digits @0+0"},     {"1e_5", "error Expected digits in the exponent of a number @0+0"},
      {"0x_1", "error A numeric separator \"_\" must stand between two digits @0+0"},     {"0x1__2", "error A numeric separator \"_\" must stand between two digits @0+0"},
      {"0x1_", "error A numeric separator \"_\" must stand between two digits @0+0"},     {"0x", "error Expected digits after the number's prefix @0+0"},
      {"0xg", "error Expected digits after the number's prefix @0+0"},      {"0b2", "error Invalid digit in a number @0+0"},
      {"0b1a", "error Invalid digit in a number @0+0"},     {"0o8", "error Invalid digit in a number @0+0"},
      {"08n", "error A BigInt cannot start with a zero @0+0"},      {"0912n", "error A BigInt cannot start with a zero @0+0"},
      {"017n", "error A legacy octal literal cannot be a BigInt @0+0"},     {"0_1", "error A numeric separator \"_\" must stand between two digits @0+0"},
      {"09_1", "error A numeric separator \"_\" must stand between two digits @0+0"},     {"1.5n", "error A BigInt cannot have a fraction or an exponent @0+0"},
      {"1e3n", "error A BigInt cannot have a fraction or an exponent @0+0"},     {"1e", "error Expected digits in the exponent of a number @0+0"},
      {"1e+", "error Expected digits in the exponent of a number @0+0"},      {"3in", "error A number cannot be followed directly by a name @0+0"},
      {"3$", "error A number cannot be followed directly by a name @0+0"},       {"1nx", "error A number cannot be followed directly by a name @0+0"},
      {"x = 12a", "error A number cannot be followed directly by a name @4+0"},  {"0xFFz", "error A number cannot be followed directly by a name @0+0"},
  };
  for (const auto& c : cases) {
    std::string msgs;
    std::string got = test::tokens(c.src, {}, &msgs);
    // Searched for, not compared whole, because good tokens may come first: x = 12a renders as
    // identifier:x equals:= !SyntaxError.
    EXPECT_NE(got.find("!SyntaxError"), std::string::npos) << c.src << " gave " << got;
    EXPECT_EQ(msgs, c.messages) << c.src;
  }
}

TEST(Numbers, Boundaries) {
  // Literals end where their grammar ends; what follows is the next token.
  struct Case {
    std::string_view src;
    std::string_view expected;
  };
  // 01 is octal and takes no fraction, so .5 starts a second number, whereas 0128.5 in the value
  // table is a single literal because its 8 makes it decimal. In 1..toString the first dot belongs
  // to the number and the second is the member access. A sign is part of a literal only right
  // after the e of an exponent, so 1-2 is three tokens.
  const Case cases[] = {
      {"01.5", "numeric_literal:01 numeric_literal:.5 end_of_file"},
      {"1..toString", "numeric_literal:1. dot:. identifier:toString end_of_file"},
      {"1.5.3", "numeric_literal:1.5 numeric_literal:.3 end_of_file"},
      {"a[0]", "identifier:a open_bracket:[ numeric_literal:0 close_bracket:] end_of_file"},
      {"1-2", "numeric_literal:1 minus:- numeric_literal:2 end_of_file"},
      {"0.5e-3+", "numeric_literal:0.5e-3 plus:+ end_of_file"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::tokens(c.src), c.expected) << c.src;
}

}  // namespace
}  // namespace qir::js_lexer
