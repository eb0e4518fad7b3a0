// Bar charts for the terminal at 80 columns: the grade distribution and each question's
// facility and discriminative efficiency, drawn from the same plain bars as the HTML
// report, in block characters where the terminal's encoding has them and in ASCII where not.
#pragma once

#include <string>
#include <vector>

#include "html_report.h"

namespace quizgate {

// The characters a bar is drawn with: a whole cell, and a half (empty: whole cells only).
struct ChartGlyphs {
  std::string full = "#";
  std::string half;
};

// The glyphs for a terminal of encoding codeset (as nl_langinfo(CODESET) names it): the
// full and the left half block, which the consoles' fonts all have, where iconv finds both
// in codeset (UTF-8, and code pages like CP866 or KOI8-R), else ASCII's '#'.
ChartGlyphs chart_glyphs(const std::string& codeset);

// The glyphs for the terminal of the environment's locale (it sets LC_CTYPE from it).
ChartGlyphs terminal_chart_glyphs();

// One line a bar: its label, the bar between two '|' on the scale of its max, and its text.
// A bar of a value above 0 shows at least its smallest part. Within 80 columns for labels and
// texts of up to 8 characters.
std::string bar_chart(const std::vector<ReportBar>& bars, const ChartGlyphs& glyphs);

// Two lines a question: its facility and its discriminative efficiency, each a bar of 0 to
// 100% beside its figure with two decimals (an empty bar below 0, "-" where there is no
// figure), and "! dubious" by a dubious question's efficiency. Within 80 columns.
std::string question_bars(const std::vector<QuestionChartRow>& rows, const ChartGlyphs& glyphs);

}  // namespace quizgate
