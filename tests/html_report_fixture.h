// The results page of a small class, whose names are what a hostile login or a careless
// bank could hold, shared by the renderer's test and the page the browser test opens.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "html_report.h"

namespace quizgate {

// Names that would break out of text or an attribute, reorder a line, hide a part of it or
// are no UTF-8.
inline std::vector<std::string> hostile_names() {
  return {"<script>alert(1)</script>",
          "\"><img src=x onerror=alert(2)>",
          "o'neil&co",
          "evil\u202Egnp.exe",
          "tab\tline\nescape\x1b[2J",
          "bad\xff\xfe utf8\xc3",
          "c1\xc2\x85isolate\u2066end",
          "z\u00fcrich"};
}

// A class of 8 students: 16 grade ranges (counts 1 at 0, 6 at the highest, 2 at 15), 27
// questions (so the chart takes two pictures) of two, three and four options, the third of
// which everybody answered right (facility 100), the tenth the best at telling apart
// (efficiency 80), two dubious, one without an efficiency, one with a negative covariance.
// Each question's text is a sentence that names its number.
inline ResultsPage fixture_page() {
  ResultsPage p;
  p.title = "Results of build 3fa2c1 in /srv/labs/cpp";
  p.notes = {"Counting the highest-graded finished attempt of each student.",
             "Attempts from 2026-12-01 08:00 to 2026-12-18 16:30 UTC."};
  p.summary = {{"Number of first attempts", "8"},
               {"Total number of attempts", "12"},
               {"Average grade of all attempts", "9.33"},
               {"Median grade", "10.00"},
               {"Standard deviation", "3.41"},
               {"Skewness", "-0.52"},
               {"Kurtosis", ""},
               {"Coefficient of internal consistency", "nan"},
               {"Error ratio", "41.20%"},
               {"Standard error", "2.19"}};
  const double counts[16] = {1, 0, 0, 1, 0, 2, 1, 3, 4, 6, 5, 4, 3, 2, 1, 2};
  for (int g = 0; g < 16; ++g)
    p.grade_distribution.push_back(
        {std::to_string(g), counts[g], 6, std::to_string(static_cast<int>(counts[g]))});
  p.question_notes = {
      "An answer is the digit the students typed, with the source's letter beside."};
  p.questions.header = {"Question", "Text",  "Options", "Right answer", "Attempts",
                        "Right",    "1 (A)", "2 (B)",   "3 (C)",        "4 (D)"};
  p.questions.text_column = 1;
  p.question_figures.header = {"Question",
                               "Text",
                               "Facility index",
                               "Standard deviation",
                               "Random guess score",
                               "Intended weight",
                               "Effective weight",
                               "Discrimination index",
                               "Discriminative efficiency",
                               "Dubious"};
  p.question_figures.text_column = 1;
  for (int q = 1; q <= 27; ++q) {
    QuestionChartRow r;
    r.label = "Q" + std::to_string(q);
    r.facility = q == 3 ? 100 : 20 + (q * 37) % 70;
    r.efficiency = q == 10 ? 80 : q == 7 ? NAN : (q * 13) % 60;
    r.dubious = q == 5 || q == 21;
    p.question_chart.push_back(r);
    int options = 2 + q % 3;
    // Its number's marks at its start and its end show where a print cuts it; every fourth
    // is as long as a bank's first lines may be, so that the table runs over a page.
    std::string n = std::to_string(q);
    std::string text = "#" + n + ": Which line of the listing prints the sum of the array";
    if (q % 4 == 0)
      text +=
          ", whose numbers it reads from standard input, one a line, up to the end of the "
          "file, keeping the running total in a variable of type long";
    text += " when its loop runs over every element once? [" + n + "]";
    std::vector<std::string> asked = {
        std::to_string(q), text, std::to_string(options),
        "1 (A)",           "12", std::to_string(static_cast<int>(r.facility * 12 / 100))};
    for (int o = 1; o <= 4; ++o) asked.push_back(o <= options ? std::to_string(12 / options) : "");
    p.questions.rows.push_back(asked);
    p.question_figures.rows.push_back(
        {std::to_string(q), text.substr(0, text.find(" prints")) + "\u2026",
         std::to_string(static_cast<int>(r.facility)) + ".00%", "48.24%",
         options == 2   ? "50.00%"
         : options == 3 ? "33.33%"
                        : "25.00%",
         "6.67%", q == 11 ? "negative covariance" : "6.67%", "31.25%",
         q == 7 ? "" : std::to_string(static_cast<int>(r.efficiency)) + ".00%",
         r.dubious ? "dubious" : ""});
  }
  p.question_chart[1].label = hostile_names()[0];
  p.students.header = {"Student", "Started", "Finished", "Highest", "Last"};
  std::vector<std::string> names = hostile_names();
  constexpr std::int64_t kDecember = 1796083200;  // 2026-12-01 00:00 UTC
  for (size_t s = 0; s < names.size(); ++s) {
    p.students.rows.push_back({names[s], "2", "1", std::to_string(7 + s), std::to_string(7 + s)});
    // One finished on day s + 1 at 08:12 (the fourth student's late), one started at 09:00.
    std::int64_t day = kDecember + static_cast<std::int64_t>(s) * 86400;
    auto minute = [&](int hour, int minutes) {
      return static_cast<std::uint32_t>((day + hour * 3600 + minutes * 60) / 60);
    };
    p.attempts.push_back(
        {names[s], {{minute(8, 12), static_cast<std::int8_t>(7 + s), s == 3}, {minute(9, 0)}}});
  }
  return p;
}

}  // namespace quizgate
