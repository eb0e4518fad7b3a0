// The decoder of escape sequences: the bytes after an ESC, as terminals send them for the
// keys (the first rows are what tmux sends), and broken and overlong sequences.
#include "keys.h"

#include <gtest/gtest.h>

#include <string>

namespace quizgate {
namespace {

struct Case {
  const char* name;
  std::string after;  // the bytes that arrived with the ESC
  int code;           // the second code, or kLoneEscape
  size_t length;      // bytes of the key
  bool complete = true;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Decode : public ::testing::TestWithParam<Case> {};

TEST_P(Decode, GivesTheKeyAndItsLength) {
  const Case& c = GetParam();
  EscapeKey key = decode_escape(c.after);
  EXPECT_EQ(key.code, c.code);
  EXPECT_EQ(key.length, c.length);
  EXPECT_EQ(key.complete, c.complete);
}

std::string digits(size_t n) {
  return std::string(n, '9');
}

const Case kCases[] = {
    // As tmux sends them.
    {"Up", "[A", 72, 2},
    {"Down", "[B", 80, 2},
    {"Right", "[C", 77, 2},
    {"Left", "[D", 75, 2},
    {"Home", "[1~", 71, 3},
    {"End", "[4~", 79, 3},
    {"Insert", "[2~", 82, 3},
    {"Delete", "[3~", 83, 3},
    {"PageUp", "[5~", 73, 3},
    {"PageDown", "[6~", 81, 3},
    {"F1", "OP", 59, 2},
    {"F4", "OS", 62, 2},
    {"F5", "[15~", 63, 4},
    {"F10", "[21~", 68, 4},
    {"F11", "[23~", 133, 4},
    {"F12", "[24~", 134, 4},
    {"AltA", "a", 'a', 1},
    {"AltX", "x", 'x', 1},
    // Other forms of the same keys.
    {"HomeByFinal", "[H", 71, 2},
    {"EndByFinal", "[F", 79, 2},
    {"HomeAsSeven", "[7~", 71, 3},
    {"EndAsEight", "[8~", 79, 3},
    {"UpInApplicationMode", "OA", 72, 2},
    {"HomeInApplicationMode", "OH", 71, 2},
    {"F1ByCsiFinal", "[P", 59, 2},
    {"F4ByCsiFinal", "[S", 62, 2},
    {"F1ByNumber", "[11~", 59, 4},
    {"F6", "[17~", 64, 4},
    {"CtrlUp", "[1;5A", 72, 5},
    {"ShiftF5", "[15;2~", 63, 6},
    {"LeadingZeros", "[0003~", 83, 6},
    {"PrivateMarker", "[?1~", 71, 4},
    {"IntermediateByte", "[1 ~", 71, 4},
    // Sequences that name no key.
    {"NumberWithoutKey", "[16~", 0, 4},
    {"NumberZero", "[~", 0, 2},
    {"FinalWithoutKey", "[Z", 0, 2},
    {"Ss3TildeWithoutNumber", "O~", 0, 2},
    {"Ss3WithAnyByte", "O5", 0, 2},
    // Only the key's bytes are taken.
    {"SequenceThenKey", "[Ax", 72, 2},
    {"AltThenMore", "ab", 'a', 1},
    {"AltEscape", "\x1b", 27, 1},
    {"AltEscapeSequence", "\x1b[A", 27, 1},
    // The bytes ran out.
    {"LoneEscape", "", kLoneEscape, 0, false},
    {"Ss3Alone", "O", 0, 1, false},
    {"CsiAlone", "[", 0, 1, false},
    {"CsiWithoutFinal", "[1;5", 0, 4, false},
    // Broken and overlong sequences: a byte that cannot stand in one ends it.
    {"BrokenByAControl", "[1\x01z", 0, 3},
    {"BrokenByAnEscape", "[1\x1b[A", 0, 3},
    {"BrokenByAHighByte", "[\x80", 0, 2},
    {"BrokenByDel", "[2\x7f", 0, 3},
    {"HugeNumber", "[" + digits(14) + "~x", 0, 16},
    {"HugeNumberEndingInAKeysDigits", "[1" + digits(20) + "3~", 0, 24},
    {"HugeSecondParameter", "[1;" + digits(30) + "A", 72, 34},
    {"OverlongNumberWithoutFinal", "[" + digits(10000), 0, 10001, false},
    {"OverlongParameters", "[" + std::string(5000, ';') + "B", 80, 5002},
};

INSTANTIATE_TEST_SUITE_P(Keys, Decode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quizgate
