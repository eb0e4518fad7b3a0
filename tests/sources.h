// Made-up tests in the source formats, and the check of a table row that reads one, for
// the tests of the readers and of quizgate-admin.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bank_layout.h"
#include "source.h"
#include "source_lines.h"

namespace quizgate::harness {

// n well-formed Aiken questions, "Question q?" with options "option A".."option D" and the
// right answer 'A' + q % 4, each followed by a blank line.
std::string aiken(int n, const std::string& line_end = "\n");

// n Aiken questions "TAG question q (key K)", whose right answer K (1..4) is q % 4 + 1: the
// screen names the right answer, and the test's word (tag) tells which build it came from.
std::string aiken_test(const std::string& tag, int n);

// A comment, a category and n well-formed GIFT questions, each on a line of its own after
// a blank line; the first question stands on line 4, and after gift(15) one starts on 34.
std::string gift(int n);

// A source and what building it gives: no error, or the first error's line and words.
struct SourceCase {
  std::string name;
  std::string source;
  int line;             // of the first error; 0 when the source is valid
  std::string message;  // part of the first error
  friend void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }
};

// Reads c.source in format as build --strict does, so that a question passed over is
// refused at its line, and checks the outcome against the row.
void expect_read(const SourceCase& c, SourceFormat format);

// A question and what Moodle's importer takes of it.
struct Take {
  std::string name;
  std::string question;
  std::vector<std::string> text;
  std::vector<std::string> options;
  int answer;
  friend void PrintTo(const Take& c, std::ostream* os) { *os << c.name; }
};

// Reads c.question followed by the good questions of rest in format, as build does, and
// checks that the first question is taken as the row says, with the shuffle flag given.
void expect_taken(const Take& c, SourceFormat format, const std::string& rest, bool shuffle);

}  // namespace quizgate::harness
