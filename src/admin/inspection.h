// What an instructor should know of a test before a class, question by question as the
// student's screens show them: the screens that scroll, TeX shown as its source, the
// questions given twice, and a key that one letter dominates. build reviews a test as it reads the
// source, check as it reads the bank.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog.h"

namespace quizgate {

// "37%": part of whole, rounded; "0%" of nothing.
std::string percent(std::int64_t part, std::int64_t whole);

// Reviews the questions of one test, added in turn. Each finding goes to a report with the
// question's number and the line given with it. The questions given twice are found only
// once every question is in, so a caller that shows findings in question order sorts
// them by number (stably: a question's own come first).
//
// Memory grows with the questions given twice, not with the test: each text's hash marks
// a few bits of a filter of bounded size, and only the texts whose bits were all marked
// before (given twice, or rarely a text that merely looks so) are looked at again.
class TestInspection {
 public:
  using Report = std::function<void(std::int64_t number, int line, const std::string& what)>;
  // Visits every question in turn with its number, where its text starts, and its text.
  using Visit = std::function<void(std::int64_t, std::int64_t, std::string_view)>;
  using EachText = std::function<void(const Visit&)>;

  // For about `questions` questions (a guess: more only take longer). Throws
  // std::bad_alloc when there is no memory for the filter.
  explicit TestInspection(std::int64_t questions);
  ~TestInspection();
  TestInspection(const TestInspection&) = delete;
  TestInspection& operator=(const TestInspection&) = delete;

  // Question number (1, 2, ... in turn), from line of the source (0 for none): its text as
  // the bank shows it (UTF-8), whose options say what share of the right answers each
  // letter has by chance, and its right answer 0..3, or -1. Reports the screens that scroll
  // on 80x25 and a TeX formula left as its source.
  void add(std::int64_t number, int line, std::string_view shown, int answer, const Report& report);

  // Reports each question whose text and options an earlier one has, naming the first.
  // each visits the questions again, as they were added; text_at gives the text that
  // starts at an offset that each gave.
  void find_repeats(const EachText& each, const std::function<std::string(std::int64_t)>& text_at,
                    const Report& report);

  // The spread of the right answers ("A 25%, B 25%, C 25%, D 25%"); reports a letter that
  // holds more than 15 points above its share by chance (40% of a test of four options, 65%
  // of one of two), with build's --spread, which deals them evenly, as the advice.
  std::string spread(const std::function<void(const std::string&)>& report) const;

 private:
  // A bound on the rows of a screen around a text, to spare measuring the screens that
  // surely fit.
  struct RowBound {
    size_t lines = 1, bytes = 0;  // of the screen around an empty text
    explicit RowBound(std::string_view empty_screen);
    // Whether the screen around a text of these line ends and bytes surely fits.
    bool fits(size_t text_line_ends, size_t text_bytes) const;
  };
  struct Candidate {
    std::int64_t number = 0;
    int line = 0;
    std::uint64_t hash = 0;
  };

  std::uint64_t* block(std::uint64_t hash) const;
  void mark(Candidate& c);

  // The screens in English: every catalog keeps their lines, each fitting the screen, so that
  // a screen takes the same rows in every language.
  ScreenTexts texts_;
  RowBound asked_, reviewed_;
  std::int64_t questions_ = 0;
  std::array<std::int64_t, 4> letters_{};
  std::array<std::int64_t, 4> shares_{};  // each letter's share by chance, in 60ths of a question
  size_t blocks_ = 1024;
  std::uint64_t* filter_ = nullptr;  // zero pages until marked
  void* map_ = nullptr;              // the mapping that holds a large filter
  size_t mapped_ = 0;
  std::array<Candidate, 16> pending_{};  // added, not yet marked: questions_ % 16 is next
  std::vector<Candidate> maybe_;         // texts whose bits were all marked before
};

}  // namespace quizgate
