// The questions as a bank holds them: the one validation every reader's questions pass,
// and the layout on the screen, which an export must give back byte for byte.
#include "source.h"

#include <gtest/gtest.h>

#include "aiken_writer.h"
#include "bank_layout.h"
#include "codepage.h"
#include "source_lines.h"
#include "sources.h"

namespace quizgate {
namespace {

SourceQuestion question(std::vector<std::string> text, std::vector<std::string> options,
                        int answer = 0) {
  SourceQuestion q;
  q.line = 1;
  q.text = std::move(text);
  q.options = std::move(options);
  q.answer = answer;
  return q;
}

const std::vector<std::string> kFour = {"a", "b", "c", "d"};

// Fifteen questions of which the first is q: what validation says of q alone.
std::vector<Finding> validate_one(const SourceQuestion& q, const CodePage* cp = nullptr) {
  // Fifteen is the fewest questions a test may have, so an accepted q brings no finding about the
  // count, and the fourteen valid copies leave any finding to q. 99 is the line a count finding
  // would carry.
  std::vector<SourceQuestion> qs(15, question({"Fine?"}, kFour));
  qs[0] = q;
  std::vector<Finding> errors;
  validate_questions(qs, cp, "option", 99, &errors);
  return errors;
}

// A line no screen could show is found at its number as source_lines counts lines,
// whatever blocks the bytes come in and whatever ends the lines before it.
TEST(SourceLines, ALineNoScreenCouldShowIsFoundAtItsNumberInAnyBlocks) {
  const auto kMax = static_cast<size_t>(kMaxSourceLine);
  const std::string before = "one\ntwo\r\nthree\rfour\r\n\n\rseven\n";  // 7 lines
  struct Case {
    const char* name;
    std::string bytes;
    int long_line;  // 0: none
  };
  const Case cases[] = {
      {"a line of the most", before + std::string(kMax, 'x') + "\nafter\n", 0},
      {"a byte more", before + std::string(kMax + 1, 'x') + "\nafter\n", 8},
      {"a byte more at the end, unended", before + std::string(kMax + 1, 'x'), 8},
      {"the most, ended by CR LF", before + std::string(kMax, 'x') + "\r\n", 0},
      {"the most, ended by CR", before + std::string(kMax, 'x') + "\rnext", 0},
      {"a long line after a CR", before + "\r" + std::string(kMax + 1, 'x'), 9},
      {"lines ended by LF alone, then a long one",
       "one\ntwo\n\nfour\n" + std::string(kMax + 1, 'x') + "\nafter\n", 5},
      {"many lines of the most",
       std::string(kMax, 'x') + "\n" + std::string(kMax, 'y') + "\r\n" + std::string(kMax, 'z') +
           "\r" + std::string(kMax + 1, 'w'),
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.long_line > 0) {
      std::vector<SourceLine> lines = source_lines(c.bytes);
      ASSERT_GE(lines.size(), static_cast<size_t>(c.long_line));
      ASSERT_GT(lines[static_cast<size_t>(c.long_line - 1)].text.size(), kMax);  // the same line
    }
    for (size_t block :
         {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}, c.bytes.size()}) {
      SCOPED_TRACE(block);
      LineScan scan;
      bool fits = true;
      for (size_t at = 0; at < c.bytes.size() && fits; at += block)
        fits = scan_lines(&scan, std::string_view(c.bytes).substr(at, block));
      EXPECT_EQ(fits, c.long_line == 0);
      if (!fits) {
        EXPECT_EQ(scan.line, c.long_line);
        EXPECT_FALSE(scan_lines(&scan, "more\n"));  // it stays refused
      }
    }
  }
  // In GIFT a run of lines without a blank one is a question, bounded too: it is refused
  // at its first line.
  std::string line(60 << 10, 'q');
  std::string run = line + "\n" + line + "\r\n" + line + "\n" + line + "\n";
  struct Run {
    std::string bytes;
    int refused_at;
  };
  for (const Run& r : {Run{before + "\n" + run + line + "\n", 9},
                       Run{before + run + " \t\n" + run, 0}, Run{before + "\n" + run + "x", 0}}) {
    for (size_t block : {size_t{5}, r.bytes.size()}) {
      LineScan scan;
      scan.max_run = kMaxGiftQuestion;
      bool fits = true;
      for (size_t at = 0; at < r.bytes.size() && fits; at += block)
        fits = scan_lines(&scan, std::string_view(r.bytes).substr(at, block));
      EXPECT_EQ(fits, r.refused_at == 0) << block;
      if (!fits) {
        EXPECT_EQ(scan.line, r.refused_at);
        EXPECT_NE(long_line_message(scan).find("a question of more than 256 KiB"),
                  std::string::npos);
      }
    }
  }
  // The whole source's reading refuses it at its line, in the line formats.
  std::string aiken = before + std::string(kMax + 1, 'x') + "\n" + harness::aiken(15);
  for (SourceFormat f : {SourceFormat::kAiken, SourceFormat::kGift}) {
    std::vector<SourceQuestion> questions;
    std::vector<Finding> errors;
    EXPECT_FALSE(read_source(aiken, f, nullptr, &questions, &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, 8);
    EXPECT_EQ(errors[0].message, long_line_message(LineScan{}));
    EXPECT_TRUE(questions.empty());
  }
}

TEST(Validate, EachLimitOfTheBankWithItsLine) {
  struct Case {
    const char* name;
    SourceQuestion q;
    const char* message;  // part of the one message; nullptr when accepted
  };
  SourceQuestion two_right = question({"Which?"}, kFour);
  two_right.right_answers = 2;
  SourceQuestion five = question({"Which?"}, {"a", "b", "c", "d", "e"});
  five.option_lines = {2, 3, 4, 5, 6};
  const Case cases[] = {
      {"four options and one right answer", question({"Which?"}, kFour), nullptr},
      {"three options", question({"Which?"}, {"a", "b", "c"}), nullptr},
      {"two options", question({"Which?"}, {"yes", "no"}), nullptr},
      {"one option", question({"Which?"}, {"a"}), "one option; a question has two to four"},
      {"five options", five, "five options; a question has two to four"},
      {"two right answers", two_right, "2 right answers; a question has one"},
      {"invalid UTF-8", question({"Caf\xe9?"}, kFour), "not valid UTF-8"},
      {"a byte 26", question({"Wh\x1a?"}, kFour), "byte 26"},
      // A UTF-8 bank holds the byte 177 inside a character escaped.
      {"a letter holding the separator byte", question({"Что такое б?"}, kFour), nullptr},
      {"plus-minus in an option",
       question({"x"}, {"\xc2\xb1"
                        "1",
                        "b", "c", "d"}),
       nullptr},
      {"a text line that reads as an option", question({"Which?", "B. this one"}, kFour),
       "reads like an option or answer line"},
      {"a text line that reads as an answer line", question({"ANSWER: A"}, kFour),
       "reads like an option or answer line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Finding> errors = validate_one(c.q);
    if (c.message == nullptr) {
      EXPECT_TRUE(errors.empty()) << errors[0].message;
      continue;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
  }
  EXPECT_EQ(validate_one(five)[0].line, 6);  // where the fifth option stands
}

TEST(Validate, CountsQuestionsOnlyWhenNothingElseIsWrong) {
  std::vector<SourceQuestion> qs(14, question({"Fine?"}, kFour));
  std::vector<Finding> errors;
  EXPECT_FALSE(validate_questions(qs, nullptr, "option", 70, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 70);
  EXPECT_EQ(errors[0].message, "14 questions; a test needs at least 15");
  errors.clear();
  // There are still fourteen questions, but now the byte 26 is reported alone and the count is
  // held back.
  qs[3].text = {"\x1a"};
  validate_questions(qs, nullptr, "option", 70, &errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].message.find("byte 26"), std::string::npos);
}

TEST(Validate, ACodePageTakesItsOwnLettersAndRefusesItsSeparator) {
  // In CP866 the letter б is the single byte 0xA1, so the question refused without a code page
  // passes here. ▒ is the byte 0xB1 itself and is refused, and Ω has no byte at all.
  CodePage cp866;
  ASSERT_TRUE(make_code_page("CP866", "UTF-8", &cp866, nullptr));
  EXPECT_TRUE(validate_one(question({"Что такое б?"}, kFour), &cp866).empty());
  std::vector<Finding> errors = validate_one(question({"Ω?"}, kFour), &cp866);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].message.find("has no byte in code page CP866"), std::string::npos);
  errors = validate_one(question({"▒"}, kFour), &cp866);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].message.find("is the byte 177 (0xB1) in CP866"), std::string::npos);
}

// build, export and build again: the second bank text must be the first.
void expect_round_trip(const SourceQuestion& q) {
  std::string text = bank_text(q);
  SourceQuestion back;
  ASSERT_TRUE(parse_bank_text(text, &back)) << text;
  // Bank text does not say which option is right, so the answer is carried over from q before the
  // question is written as Aiken.
  back.answer = q.answer;
  std::string source;
  // One question alone would be refused for the count, so the source repeats it fifteen times.
  for (int i = 0; i < 15; ++i) source += aiken_text(back) + "\n";
  std::vector<SourceQuestion> again;
  std::vector<Finding> errors;
  ASSERT_TRUE(read_source(source, SourceFormat::kAiken, nullptr, &again, &errors))
      << errors[0].line << ": " << errors[0].message;
  EXPECT_EQ(bank_text(again[0]), text);
}

// A source in a single-byte code page reads as UTF-8, and a byte the code page has no
// character for is refused at its line, counted as every reader counts them.
TEST(SourceEncoding, ASingleByteSourceIsReadAsUtf8OrRefusedAtItsLine) {
  CodePage cp;
  ASSERT_TRUE(make_code_page("CP1252", "UTF-8", &cp, nullptr));
  struct Row {
    std::string bytes;
    int before;
    int line;  // of the refusal, or 0
    std::string utf8;
  } rows[] = {
      {"\xbfQu\xe9?\r\nA. s\xed\n", 0, 0, "\xc2\xbfQu\xc3\xa9?\r\nA. s\xc3\xad\n"},
      {"a\r\nb\rc\nd \x81", 0, 4, ""},
      {"\x81", 10, 11, ""},
      {"a\r\n\x8d", 10, 12, ""},
  };
  for (const Row& r : rows) {
    std::string out;
    Finding refusal{0, ""};
    bool ok = decode_source(r.bytes, cp, r.before, &out, &refusal);
    EXPECT_EQ(ok, r.line == 0) << r.bytes;
    if (ok) {
      EXPECT_EQ(out, r.utf8);
    } else {
      EXPECT_EQ(refusal.line, r.line) << r.bytes;
      EXPECT_NE(refusal.message.find("is no character of CP1252"), std::string::npos);
    }
  }
}

// A source that is not UTF-8 is refused with advice that shows its first word that is not
// ASCII as each code page that reads it as letters reads it.
TEST(SourceEncoding, ASourceNotInUtf8IsShownInTheCodePagesItReadsIn) {
  struct Row {
    std::string source;
    const char* reads;  // part of the advice
  } rows[] = {
      {"\xbf"
       "Canci\xf3n?\nA. s\xed\nB. no\nANSWER: A\n\n" +
           harness::aiken(15),
       "reads \"\xc2\xbf"
       "Canci\xc3\xb3n\" in CP1252, "},
      // Russian in CP866: "\xd0\x92\xd0\xbe\xd0\xbf\xd1\x80\xd0\xbe\xd1\x81" ("Question").
      {"\x82\xae\xaf\xe0\xae\xe1 1?\nA. a\nB. b\nANSWER: A\n\n" + harness::aiken(15),
       "\"\xd0\x92\xd0\xbe\xd0\xbf\xd1\x80\xd0\xbe\xd1\x81\" in CP866"},
      {"\xb0\xb1\xb0\xb1 1?\nA. a\nB. b\nANSWER: A\n\n" + harness::aiken(15),
       "in none of the common code pages: save it as UTF-8"},
  };
  for (const Row& r : rows) {
    std::vector<SourceQuestion> qs;
    std::vector<Finding> errors;
    EXPECT_FALSE(read_source(r.source, SourceFormat::kAiken, nullptr, &qs, &errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().message.find(r.reads), std::string::npos) << errors.back().message;
  }
}

TEST(BankLayout, AnExportBuildsTheSameText) {
  // One copy fits on a line of 78 characters and two do not, so joining copies forces a wrap.
  const std::string words = "word word word word word word word word word word word word";
  struct Case {
    const char* name;
    std::vector<std::string> text;
    std::vector<std::string> options;
  };
  // The runs of 70 to 76 x put the blanks near the end of a 78-character line, where a break could
  // lose or change them. After 76 x, "B." no longer fits, so a plain wrap would start the next
  // line with what reads as an option.
  const Case cases[] = {
      {"a short question", {"Which?"}, kFour},
      {"a wrapped line", {words + " " + words}, kFour},
      {"tabs before the place to break",
       {std::string(70, 'x') + "\t\t " + std::string(20, 'y')},
       {"a", "b\t\t " + std::string(80, 'z'), "c", "d"}},
      {"tabs after the place to break", {std::string(75, 'x') + " \t" + words}, kFour},
      {"double spaces", {std::string(76, 'x') + "  " + words}, kFour},
      {"a continuation that would read as an option",
       {std::string(76, 'x') + " B. " + words},
       kFour},
      {"a word too long for a line", {std::string(200, 'w') + " " + words}, kFour},
      {"indented code", {"  int x = 0;", "  return x;"}, kFour},
      {"a long wrapped option", {"Which?"}, {words + " " + words + " " + words, "b", "c", "d"}},
      {"two options", {"True?"}, {"True", "False"}},
      {"three options, the last wrapped", {"Which?"}, {"a", "b", words + " " + words}},
  };
  // A failed ASSERT leaves only expect_round_trip, so the rows after it still run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_round_trip(question(c.text, c.options));
  }
}

// Texts that are not what bank_text lays out stay whole: export writes them as they stand.
TEST(BankLayout, OnlyItsOwnLayoutIsTakenApart) {
  // Each row departs from the layout in one place. An option "a" continued by "b" is refused
  // because "a b" fits on one line: bank_text would not have broken it there, and laying it out
  // again would give other bytes.
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"no blank line first", "\nWhich?\n\n1. a\n2. b\n3. c\n4. d\n"},
      {"no line end last", "\n\nWhich?\n\n1. a\n2. b\n3. c\n4. d"},
      {"one option", "\n\nWhich?\n\n1. a\n"},
      {"options that do not start at 1", "\n\nWhich?\n\n2. b\n3. c\n"},
      {"options out of order", "\n\nWhich?\n\n1. a\n3. c\n2. b\n4. d\n"},
      {"no blank line before the options", "\n\nWhich?\n1. a\n2. b\n3. c\n4. d\n"},
      {"no text", "\n\n\n1. a\n2. b\n3. c\n4. d\n"},
      {"a label without its blank", "\n\nWhich?\n\n1.a\n2. b\n3. c\n4. d\n"},
      {"a continuation not indented", "\n\nWhich?\n\n1. a\nmore\n2. b\n3. c\n4. d\n"},
      {"a short line continued", "\n\nWhich?\n\n1. a\n   b\n2. b\n3. c\n4. d\n"},
  };
  for (const auto& c : cases) {
    SourceQuestion back;
    EXPECT_FALSE(parse_bank_text(c.text, &back)) << c.name;
  }
}

// An export takes every question apart into one question's storage in turn: what is left
// of the one before must not reach the next.
TEST(BankLayout, AQuestionTakenApartAgainHoldsOnlyItsOwn) {
  std::string long_option(150, 'w');
  // A space after every ten letters gives the 150 characters places to break, so the option wraps
  // and has to be joined again from several lines.
  for (size_t i = 10; i < long_option.size(); i += 11) long_option[i] = ' ';
  SourceQuestion first = question({"line one", "line two", "line three"}, kFour);
  first.options[1] = long_option;
  SourceQuestion second = question({"Only one line?"}, {"w", "x", "y", "z"});
  // Both questions go into this one object, the longer first: text lines or option pieces left
  // from it would show in the second comparison.
  SourceQuestion back;
  ASSERT_TRUE(parse_bank_text(bank_text(first), &back));
  EXPECT_EQ(back.text, first.text);
  EXPECT_EQ(back.options, first.options);
  ASSERT_TRUE(parse_bank_text(bank_text(second), &back));
  EXPECT_EQ(back.text, second.text);
  EXPECT_EQ(back.options, second.options);
  EXPECT_EQ(back.answer, -1);
}

TEST(BankLayout, AVeryLongLineWrapsIntoLinesThatFit) {
  std::string line;
  while (line.size() < (1 << 20)) line += "lorem ipsum dolor sit amet ";
  // Drops the blank after the last phrase, so that the line ends in a word.
  line.pop_back();
  std::string text = bank_text(question({line}, kFour));
  size_t lines = 0, longest = 0, start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    longest = std::max(longest, nl - start);
    ++lines;
  }
  EXPECT_LE(longest, 78u);
  // A line takes up at most 78 characters and the blank or line end after it, so a text of over
  // 1048576 characters needs more than 1048576 / 79 = 13273 lines. Fewer would mean that text was
  // lost.
  EXPECT_GT(lines, (1u << 20) / 79);
}

}  // namespace
}  // namespace quizgate
