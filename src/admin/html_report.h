// The results of a class as one HTML page to open in a browser or print on A4: the test's
// figures, the grade distribution and each question's facility and discriminative
// efficiency drawn as inline SVG, and the tables of questions, students and attempts.
// The page is a pure function of plain data; the caller computes the figures and writes
// the page through the atomic file writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quizgate {

// One figure of the test's summary: "Average grade", "9.33".
struct ReportFigure {
  std::string name;
  std::string value;
};

// One bar of the grade distribution: its label ("9-10"), its length as value of max (the
// largest bar's value, so that all bars share a scale) and the text written by it ("12").
struct ReportBar {
  std::string label;
  double value = 0;
  double max = 0;
  std::string shown;
};

// One question's pair of bars, in percent (0..100; NaN where there is no figure). A
// dubious question is marked by a sign and a word beside its bars, not by colour alone.
struct QuestionChartRow {
  std::string label;
  double facility = 0;
  double efficiency = 0;
  bool dubious = false;
};

// A table of text cells. An empty cell (or a row shorter than the header) shows a dash, as
// does "nan"; a column whose every cell reads as a number is aligned right. A cell keeps its
// words whole: one without a blank stays on one line, and the column of prose (text_column,
// -1 for none) wraps between words, within a word only where one is wider than the column.
struct ReportTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  int text_column = -1;
};

// One attempt in the table of each student's attempts: when it finished (when it started,
// for one never finished), its score (-1 for one never finished), and whether it finished
// late. Eight bytes, as a page may list a hundred thousand.
struct AttemptMark {
  std::uint32_t minute = 0;  // minutes since 1970, UTC, to the year 9999: the page shows no seconds
  std::int8_t score = -1;
  bool late = false;
};

// A student's row of that table: their attempts in one cell, in the order given, as
// "12 (2026-12-24 09:40), unfinished (started 2026-12-24 10:05), 14 (2026-12-24 11:02) late".
struct StudentAttempts {
  std::string student;
  std::vector<AttemptMark> attempts;
};

struct ResultsPage {
  std::string title;                          // e.g. "Results of build 3fa2c1 in /srv/labs/cpp"
  std::vector<std::string> notes;             // which attempts count, the time span, ...
  std::vector<ReportFigure> summary;          // the test's figures
  std::vector<ReportBar> grade_distribution;  // one bar per grade range (value = attempts)
  std::vector<QuestionChartRow> question_chart;
  std::vector<std::string> question_notes;  // how to read the two tables of questions
  ReportTable questions;                    // what each question asked and how it was answered
  ReportTable question_figures;             // each question's figures
  ReportTable students;                     // one row a student
  std::vector<StudentAttempts> attempts;    // each student's attempts, a row a student
};

// The page as one self-contained HTML5 document: no script, nothing loaded from elsewhere
// (a Content-Security-Policy forbids it). Every text is escaped, for an element's text and a
// quoted attribute alike; control and bidirectional characters are shown as their codes
// ("[U+202E]") and invalid UTF-8 as U+FFFD. A section with no data says so instead of
// drawing an empty chart or table. The charts are 180 mm wide and each prints whole on an
// A4 page: the grade distribution's plot 160 by 60 mm, the questions' percent axis 120 mm,
// 25 questions a picture. The tables fit a screen of 1280 pixels and an A4 page without
// breaking a word or a number; printed, a table's header repeats on every page and no row
// is cut between two. Linear in the size of the page.
std::string results_html(const ResultsPage& page);

// The same page, given to write a piece of some 64 KiB at a time, so that a large page is
// never held whole. False where write returned false; nothing is given to it after that.
bool write_results_html(const ResultsPage& page,
                        const std::function<bool(std::string_view)>& write);

}  // namespace quizgate
