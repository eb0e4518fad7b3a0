// The terminal's charts: the characters each encoding can show, and the bars laid out at 80
// columns.
#include "text_charts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quizgate {
namespace {

// The columns of a line of UTF-8 (or of a single-byte code page, with utf8 false).
size_t columns(const std::string& line, bool utf8) {
  size_t n = 0;
  for (char c : line) n += !utf8 || (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return n;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(text.substr(at, end - at));
  return out;
}

TEST(ChartGlyphs, BlocksWhereTheEncodingHasThemElseAscii) {
  struct Case {
    const char* codeset;
    std::string full, half;
  } cases[] = {
      {"UTF-8", "\u2588", "\u258c"}, {"CP866", "\xdb", "\xdd"},    // the DOS consoles' own
      {"KOI8-R", "\x8d", "\x8e"},    {"ANSI_X3.4-1968", "#", ""},  // the C locale
      {"ISO-8859-1", "#", ""},                                     // no block characters
      {"NO-SUCH-CODESET", "#", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    ChartGlyphs g = chart_glyphs(c.codeset);
    EXPECT_EQ(g.full, c.full);
    EXPECT_EQ(g.half, c.half);
  }
}

TEST(BarChart, BarsOnTheScaleOfTheLargest) {
  std::vector<ReportBar> bars = {
      {"0", 0, 4, "0"}, {"1", 1, 4, "1"}, {"2", 4, 4, "4"}, {"3", 0.01, 4, "tiny"}};
  // label (5), "  |", a bar of 62, "| ", the count.
  std::vector<std::string> ascii = lines_of(bar_chart(bars, chart_glyphs("ANSI_X3.4-1968")));
  ASSERT_EQ(ascii.size(), 4u);
  EXPECT_EQ(ascii[0], "    0  |" + std::string(62, ' ') + "| 0");
  EXPECT_EQ(ascii[1], "    1  |" + std::string(16, '#') + std::string(46, ' ') + "| 1");
  EXPECT_EQ(ascii[2], "    2  |" + std::string(62, '#') + "| 4");
  EXPECT_EQ(ascii[3], "    3  |#" + std::string(61, ' ') + "| tiny");  // above none shows
  // Half blocks: a quarter of 62 cells is 15 and a half.
  ChartGlyphs utf8 = chart_glyphs("UTF-8");
  std::vector<std::string> blocks = lines_of(bar_chart(bars, utf8));
  std::string quarter;
  for (int i = 0; i < 15; ++i) quarter += "\u2588";
  EXPECT_EQ(blocks[1], "    1  |" + quarter + "\u258c" + std::string(46, ' ') + "| 1");
  EXPECT_EQ(blocks[3], "    3  |\u258c" + std::string(61, ' ') + "| tiny");
  for (const std::string& l : blocks) EXPECT_LE(columns(l, true), 80u) << l;
  // Sixteen grades with counts of a whole class stay within 80 columns.
  std::vector<ReportBar> grades;
  for (int g = 0; g <= 15; ++g)
    grades.push_back({std::to_string(g), g * 1000.0, 15000, std::to_string(g * 1000)});
  for (const std::string& l : lines_of(bar_chart(grades, utf8))) {
    EXPECT_LE(columns(l, true), 80u) << l;
    EXPECT_EQ(columns(l.substr(0, l.rfind('|')), true), 70u) << l;  // one scale for all
  }
  // No bars at all, or all of none: nothing drawn.
  EXPECT_EQ(bar_chart({}, utf8), "");
  EXPECT_EQ(lines_of(bar_chart({{"0", 0, 0, "0"}}, utf8))[0],
            "    0  |" + std::string(62, ' ') + "| 0");
}

TEST(QuestionBars, FacilityAndEfficiencyOfEachQuestion) {
  std::vector<QuestionChartRow> rows = {
      {"Q7", 50, 12.5, true}, {"Q12", 100, -20, false}, {"Q130", 0, std::nan(""), false}};
  std::vector<std::string> l = lines_of(question_bars(rows, chart_glyphs("ANSI_X3.4-1968")));
  ASSERT_EQ(l.size(), 6u);
  // label (4), a bar of 42 for 0 to 100%, the figure in 7.
  EXPECT_EQ(l[0],
            "Q7    facility    |" + std::string(21, '#') + std::string(21, ' ') + "|  50.00%");
  EXPECT_EQ(l[1], "      efficiency  |" + std::string(5, '#') + std::string(37, ' ') +
                      "|  12.50% ! dubious");
  EXPECT_EQ(l[2], "Q12   facility    |" + std::string(42, '#') + "| 100.00%");
  EXPECT_EQ(l[3], "      efficiency  |" + std::string(42, ' ') + "| -20.00%");
  EXPECT_EQ(l[4], "Q130  facility    |" + std::string(42, ' ') + "|   0.00%");
  EXPECT_EQ(l[5], "      efficiency  |" + std::string(42, ' ') + "|       -");
  for (const std::string& line : l) EXPECT_LE(line.size(), 80u);
  EXPECT_EQ(l[1].size(), 80u);  // the longest line fills the width, no more
  std::string blocks = question_bars(rows, chart_glyphs("UTF-8"));
  for (const std::string& line : lines_of(blocks)) EXPECT_LE(columns(line, true), 80u) << line;
  EXPECT_NE(blocks.find("|\u2588\u2588\u2588\u2588\u2588\u258c "), std::string::npos) << blocks;
}

}  // namespace
}  // namespace quizgate
