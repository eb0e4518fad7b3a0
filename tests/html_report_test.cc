// The results page: what every field becomes in it, the charts' bars to scale, the
// sections without data, and the page's own rules (no script, nothing from elsewhere).
// tests/html_report_browser checks what a browser draws of it.
#include "html_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "html_report_fixture.h"

namespace quizgate {
namespace {

// The values of attribute attr of the <rect>s of class cls, in order.
std::vector<double> rects(const std::string& html, const std::string& cls,
                          const std::string& attr) {
  std::vector<double> out;
  std::regex rect("<rect class=\"" + cls + "\"[^>]*");
  std::regex value(" " + attr + "=\"([-0-9.]+)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), rect); it != std::sregex_iterator();
       ++it) {
    std::smatch m;
    std::string tag = it->str();
    if (std::regex_search(tag, m, value)) out.push_back(std::stod(m[1]));
  }
  return out;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(HtmlReport, EveryFieldIsEscapedAndItsHiddenCharactersShown) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x>", "&quot;&gt;&lt;img src=x&gt;"},
      {"o'neil&co", "o&#39;neil&amp;co"},
      {"evil\u202Egnp", "evil[U+202E]gnp"},
      {"a\u2066b\u2069c\u202Ad", "a[U+2066]b[U+2069]c[U+202A]d"},
      {"tab\tnl\nesc\x1b del\x7f", "tab[U+0009]nl[U+000A]esc[U+001B] del[U+007F]"},
      {"c1\xc2\x85x", "c1[U+0085]x"},
      {"bad\xff\xfe end\xc3", "bad\uFFFD\uFFFD end\uFFFD"},
      {"z\u00fcrich \u05e9\u05dc\u05d5\u05dd", "z\u00fcrich \u05e9\u05dc\u05d5\u05dd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ResultsPage p;
    p.title = c.text;
    p.notes = {c.text};
    p.summary = {{c.text, c.text}};
    p.grade_distribution = {{c.text, 1, 1, c.text}};
    p.question_chart = {{c.text, 50, 50, true}};
    p.students = {{c.text}, {{c.text}}};
    p.question_notes = {c.text};
    p.questions = p.question_figures = p.students;
    p.attempts = {{c.text, {{0, 1, false}}}};
    std::string html = results_html(p);
    // In the title twice, the notes, the summary twice, the bar's tooltip twice and its
    // label and count, the chart's tooltip (and its label where that is short), the
    // questions' notes, three tables' headers and cells, and the attempts' student.
    EXPECT_GE(count(html, c.shown), 18u);
    if (c.text != c.shown) {
      EXPECT_EQ(html.find(c.text), std::string::npos);
    }
    EXPECT_EQ(count(html, "<script"), 0u);
  }
}

TEST(HtmlReport, LoadsNothingAndRunsNothing) {
  std::string html = results_html(fixture_page());
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
  EXPECT_NE(html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                      "'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">"),
            std::string::npos);
  // The escaped names hold "src=" as text; the tags themselves (every "<" of the page
  // starts one) and the style load nothing.
  std::regex tag("<[^>]*>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator();
       ++it) {
    std::string t = it->str();
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* loading : {"<script", "<img", "<link", "<iframe", "<object", "<embed", "<use",
                                "<image", "<foreignobject", "src=", "href=", " on"})
      EXPECT_EQ(t.find(loading), std::string::npos) << t;
  }
  for (const char* loading : {"url(", "@import", "http:", "https:", "//"})
    EXPECT_EQ(html.find(loading), std::string::npos) << loading;
}

TEST(HtmlReport, AbsentValuesAreADash) {
  ResultsPage p = fixture_page();
  p.students.rows.push_back({"late joiner", "1"});
  std::string html = results_html(p);
  EXPECT_NE(html.find("<th scope=\"row\">Kurtosis</th><td>\u2013</td>"), std::string::npos);
  EXPECT_NE(html.find("consistency</th><td>\u2013</td>"), std::string::npos);
  // Question 7 has no efficiency: no bar, a dash in the chart and its tooltip and table.
  EXPECT_NE(html.find("Q7: facility 69.00%, discriminative efficiency \u2013%"), std::string::npos);
  EXPECT_EQ(rects(html, "efficiency", "width").size(), 26u);
  EXPECT_NE(html.find("<td>69.00%<td>48.24%<td>33.33%<td>6.67%<td>6.67%<td>31.25%<td>\u2013<td>"
                      "\u2013\n"),
            std::string::npos);
  // So is an option a question lacks.
  EXPECT_NE(html.find("<td>1 (A)<td>12<td>8<td>6<td>6<td>\u2013<td>\u2013\n"), std::string::npos);
  // A row shorter than the header is filled with dashes.
  EXPECT_NE(html.find("<tr><td>late joiner<td>1<td>\u2013<td>\u2013<td>\u2013\n"),
            std::string::npos);
  // So are the infinities of a division by nothing, in the chart as in its scale.
  p.question_chart.push_back({"Q28", INFINITY, -INFINITY, false});
  html = results_html(p);
  EXPECT_NE(html.find("Q28: facility \u2013%, discriminative efficiency \u2013%"),
            std::string::npos);
  EXPECT_EQ(rects(html, "facility", "width").size(), 27u);
  EXPECT_EQ(rects(html, "facility", "x"), std::vector<double>(27, 38));
  std::string lower = html;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(lower.find("nan"), std::string::npos);
  EXPECT_EQ(lower.find("inf"), std::string::npos);
}

TEST(HtmlReport, BarsAreToScale) {
  ResultsPage p;
  // The plot is 60 mm high and the axis rounds 7 up to 8 (steps of 2), so 4 is 30 mm; an
  // empty range draws no bar but still its count.
  p.grade_distribution = {{"0-4", 4, 7, "4"}, {"5-9", 0, 7, "0"}, {"10-15", 7, 7, "7"}};
  p.question_chart = {{"Q1", 50, 25, false}, {"Q2", 100, NAN, true}};
  std::string html = results_html(p);
  EXPECT_EQ(rects(html, "bar", "height"), (std::vector<double>{30, 52.5}));
  EXPECT_NE(html.find(">0</text>"), std::string::npos);
  EXPECT_NE(html.find(">8</text>"), std::string::npos);
  // The percent axis is 120 mm from 0 to 100 and starts at x = 38.
  EXPECT_EQ(rects(html, "facility", "width"), (std::vector<double>{60, 120}));
  EXPECT_EQ(rects(html, "efficiency", "width"), (std::vector<double>{30}));
  EXPECT_EQ(rects(html, "facility", "x"), (std::vector<double>{38, 38}));
  EXPECT_EQ(count(html, "class=\"dubious-word\">dubious</text>"), 1u);

  // A negative efficiency moves zero along: the axis runs from -50 to 100.
  p.question_chart = {{"Q1", 50, -30, false}};
  html = results_html(p);
  EXPECT_EQ(rects(html, "facility", "x"), (std::vector<double>{78}));
  EXPECT_EQ(rects(html, "facility", "width"), (std::vector<double>{40}));
  EXPECT_EQ(rects(html, "efficiency", "x"), (std::vector<double>{54}));
  EXPECT_EQ(rects(html, "efficiency", "width"), (std::vector<double>{24}));
}

TEST(HtmlReport, LongChartsComeInPicturesThatFitAPage) {
  ResultsPage p = fixture_page();
  std::string html = results_html(p);
  // 27 questions: 25 rows of 8 mm and the axis, then 2.
  EXPECT_NE(html.find("viewBox=\"0 0 180 211\" width=\"180mm\" height=\"211mm\""),
            std::string::npos);
  EXPECT_NE(html.find("viewBox=\"0 0 180 27\" width=\"180mm\" height=\"27mm\""), std::string::npos);
  EXPECT_EQ(count(html, "<svg "), 3u);
  // The numeric columns are aligned right, the names not.
  EXPECT_NE(html.find("#students td:nth-child(4),#students th:nth-child(4){text-align:right}"),
            std::string::npos);
  EXPECT_EQ(html.find("#students td:nth-child(1),"), std::string::npos);
  EXPECT_EQ(html.find("#attempts td:nth-child(1),"), std::string::npos);
  EXPECT_EQ(html.find("#question-figures td:nth-child(10),"), std::string::npos);
}

TEST(HtmlReport, EachQuestionsTextBesideItsFigures) {
  std::string html = results_html(fixture_page());
  // Each question's number, then its text, in both tables; the notes above them.
  for (const char* row :
       {"<tr><td>7<td>#7: Which line of the listing prints the sum of the array when its loop "
        "runs over every element once? [7]<td>3<td>1 (A)<td>12<td>8<td>4<td>4<td>4<td>\u2013\n",
        "<tr><td>7<td>#7: Which line of the listing\u2026<td>69.00%<td>"})
    EXPECT_NE(html.find(row), std::string::npos) << row;
  EXPECT_LT(html.find("<p class=\"table-notes\">An answer is the digit"),
            html.find("<table id=\"questions\">"));
  EXPECT_NE(html.find("<h2>Each question&#39;s figures</h2>\n<table id=\"question-figures\">"),
            std::string::npos);
  // A cell keeps its words whole: on one line, but for the columns whose cells have blanks
  // and the text, which may break a word that is wider than its column.
  struct Case {
    const char* rule;
    bool present;
  } cases[] = {
      {"td{white-space:nowrap}", true},
      {"#questions td:nth-child(2){white-space:normal;overflow-wrap:anywhere;", true},
      {"#question-figures td:nth-child(7){white-space:normal}", true},
      {"#question-figures td:nth-child(3){white-space", false},
      {"#attempts td:nth-child(2){white-space:normal}", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(html.find(c.rule) != std::string::npos, c.present) << c.rule;
}

// Each student's attempts in one cell, in the order given: the score and the finish, or the
// start of one never finished, and a late one marked; the names' column aligned as any.
TEST(HtmlReport, EachStudentsAttemptsInOneCell) {
  constexpr std::uint32_t kDay = 1798070400 / 60;  // 2026-12-24 00:00 UTC, in minutes
  ResultsPage p;
  p.attempts = {{"1042", {{kDay + 9 * 60 + 40, 12, false}, {kDay + 600, -1, false}}},
                {"17", {{kDay + 24 * 60 + 1, 0, true}}},
                {"9", {}}};
  std::string html = results_html(p);
  for (const char* row : {"<tr><td>1042<td>12 (2026-12-24 09:40), unfinished (started "
                          "2026-12-24 10:00)\n",
                          "<tr><td>17<td>0 (2026-12-25 00:01) late\n", "<tr><td>9<td>\u2013\n"})
    EXPECT_NE(html.find(row), std::string::npos) << row;
  EXPECT_NE(html.find("#attempts td:nth-child(1),#attempts th:nth-child(1){text-align:right}"),
            std::string::npos);
  EXPECT_NE(html.find("#attempts td:nth-child(2){white-space:normal}"), std::string::npos);
  EXPECT_EQ(html.find("#attempts td:nth-child(2),"), std::string::npos);
  p.attempts[0].student = "ann lee";
  html = results_html(p);
  EXPECT_NE(html.find("#attempts td:nth-child(1){white-space:normal}"), std::string::npos);
  EXPECT_EQ(html.find("#attempts td:nth-child(1),"), std::string::npos);
}

TEST(HtmlReport, SectionsWithoutDataSaySo) {
  ResultsPage p;
  p.title = "Results of build 3fa2c1";
  p.questions.header = {"Q#"};
  std::string html = results_html(p);
  for (const char* none : {"No figures: no attempt counts.", "No finished attempt.",
                           "No question was answered.", "No student.", "No attempt."})
    EXPECT_NE(html.find(none), std::string::npos) << none;
  EXPECT_EQ(html.find("<svg"), std::string::npos);
  EXPECT_EQ(html.find("<table"), std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 16), "</body>\n</html>\n");
}

}  // namespace
}  // namespace quizgate
