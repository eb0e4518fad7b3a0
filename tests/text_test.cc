// The text helpers every reader and check splits, trims and decodes with.
#include "text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quizgate {
namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  int expected = 0;
  for_each_line(text, [&](int number, std::string_view line) {
    EXPECT_EQ(number, ++expected);
    lines.emplace_back(line);
  });
  return lines;
}

// A file's lines: a last line feed ends the last line; split, by contrast, gives what
// follows the last separator too.
TEST(Text, LinesAndParts) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* text;
    Lines lines, parts;
  } cases[] = {
      {"", {}, {""}},
      {"\n", {""}, {"", ""}},
      {"a", {"a"}, {"a"}},
      {"a\n", {"a"}, {"a", ""}},
      {"a\n\nb", {"a", "", "b"}, {"a", "", "b"}},
      {"a\n\n", {"a", ""}, {"a", "", ""}},
      {"a\r\nb\n", {"a\r", "b"}, {"a\r", "b", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(lines_of(c.text), c.lines);
    Lines parts;
    for (std::string_view p : split(c.text, '\n')) parts.emplace_back(p);
    EXPECT_EQ(parts, c.parts);
  }
}

TEST(Text, TrimsBlanksAndJoinsLines) {
  EXPECT_EQ(trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim_right(" a \r"), " a");
  EXPECT_EQ(trim(" \r\n\t"), "");
  const struct {
    std::vector<std::string> lines;
    const char* joined;
  } cases[] = {
      {{}, ""},
      {{"  one  "}, "one"},
      {{"an option", "", "  over three ", "lines\t"}, "an option over three lines"},
      {{" ", "\t"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(joined_lines(c.lines), c.joined) << c.joined;
}

// Each length at its boundaries, and the forms that are no character.
TEST(Text, DecodesUtf8) {
  const struct {
    std::string bytes;
    size_t length;
    std::uint32_t cp;  // when length is not 0
  } cases[] = {
      {"A", 1, 'A'},
      {"\x7f", 1, 0x7f},
      {"\xc2\x80", 2, 0x80},
      {"\xdf\xbf", 2, 0x7ff},
      {"\xe0\xa0\x80", 3, 0x800},
      {"\xef\xbf\xbf", 3, 0xffff},
      {"\xf0\x90\x80\x80", 4, 0x10000},
      {"\xf4\x8f\xbf\xbf", 4, 0x10ffff},
      {"\x80", 0, 0},              // a continuation byte first
      {"\xc1\xbf", 0, 0},          // overlong
      {"\xe0\x9f\xbf", 0, 0},      // overlong
      {"\xed\xa0\x80", 0, 0},      // a surrogate
      {"\xf4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xe2\x82", 0, 0},          // cut short
      {"\xe2\x28\xa1", 0, 0},      // not a continuation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    std::uint32_t cp = 0xdead;
    EXPECT_EQ(utf8_decode(c.bytes, 0, &cp), c.length);
    EXPECT_EQ(utf8_length(c.bytes, 0), c.length);
    if (c.length != 0) {
      EXPECT_EQ(cp, c.cp);
    }
  }
}

// Whatever a name holds, shown() prints no control character and no bidirectional control
// as it is: the console's stand-in shows where one was, and where a byte is not UTF-8.
TEST(Text, ShownGivesStandInsForControlsAndBytesThatAreNotUtf8) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"j\xc3\xb6rg \xe2\x82\xac \xf0\x9f\x99\x82", "j\xc3\xb6rg \xe2\x82\xac \xf0\x9f\x99\x82"},
      {"\x1b[31mred\x07", "?[31mred?"},
      {"a\tb\nc\rd\x7f", "a?b?c?d?"},
      {"c1 \xc2\x9b"
       "2J, raw \x9b"
       "2J",
       "c1 ?2J, raw ?2J"},
      {"rlo \xe2\x80\xae"
       "gpj.exe",
       "rlo ?gpj.exe"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad "
       "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       "???? ????"},
      {"cut \xe2\x80", "cut ??"},
      {"overlong \xc0\xaf, surrogate \xed\xa0\x80, NEL \xc2\x85",
       "overlong ??, surrogate ???, NEL ?"},
      {"bell at the end\x07", "bell at the end?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shown(c.text), c.shown);
  }
}

}  // namespace
}  // namespace quizgate
