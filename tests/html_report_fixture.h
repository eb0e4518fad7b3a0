// The results page of a small class, whose names are what a hostile login or a careless
// bank could hold, shared by the renderer's test and the page the browser test opens.
#pragma once

#include <cmath>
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

// A class of 8 students: 16 grade ranges (counts 1 at 0, 6 at the highest, 2 at 15), 30
// questions (so the chart takes two pictures), the third of which everybody answered right
// (facility 100), the tenth the best at telling apart (efficiency 80), two dubious, one
// without an efficiency.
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
  p.questions.header = {"Q#", "Question",       "Attempts",   "Facility",
                        "SD", "Discrimination", "Efficiency", "Dubious"};
  for (int q = 1; q <= 30; ++q) {
    QuestionChartRow r;
    r.label = "Q" + std::to_string(q);
    r.facility = q == 3 ? 100 : 20 + (q * 37) % 70;
    r.efficiency = q == 10 ? 80 : q == 7 ? NAN : (q * 13) % 60;
    r.dubious = q == 5 || q == 21;
    p.question_chart.push_back(r);
    p.questions.rows.push_back(
        {std::to_string(q), "Question " + std::to_string(q), "12",
         std::to_string(static_cast<int>(r.facility)) + ".00%", "0.48", "31.25%",
         q == 7 ? "" : std::to_string(static_cast<int>(r.efficiency)) + ".00%",
         r.dubious ? "dubious" : ""});
  }
  p.question_chart[1].label = hostile_names()[0];
  p.students.header = {"Student", "Started", "Finished", "Highest", "Last"};
  p.attempts.header = {"Student", "Started", "Finished", "Right answers", "Grade"};
  std::vector<std::string> names = hostile_names();
  for (size_t s = 0; s < names.size(); ++s) {
    p.students.rows.push_back({names[s], "2", "1", std::to_string(7 + s), std::to_string(7 + s)});
    p.attempts.rows.push_back({names[s], "2026-12-0" + std::to_string(1 + s) + " 08:00",
                               "2026-12-0" + std::to_string(1 + s) + " 08:12",
                               std::to_string(7 + s), std::to_string(7 + s) + ".00"});
    p.attempts.rows.push_back({names[s], "2026-12-0" + std::to_string(1 + s) + " 09:00"});
  }
  return p;
}

}  // namespace quizgate
