// The GIFT export: read back by the GIFT reader, and by Moodle's importer as its code reads
// a multiple-choice question (written out below step by step), to the same questions.
#include "gift_writer.h"

#include <gtest/gtest.h>

#include "gift.h"
#include "source.h"

namespace quizgate {
namespace {

using Lines = std::vector<std::string>;

// Each element of text is one line of the question, and answer counts from 0 into options.
SourceQuestion question(Lines text, Lines options, int answer) {
  SourceQuestion q;
  q.text = std::move(text);
  q.options = std::move(options);
  q.answer = answer;
  return q;
}

// Fifteen questions (a test's least), with GIFT's special characters, several lines and
// every answer position.
std::vector<SourceQuestion> test_questions() {
  std::vector<SourceQuestion> qs = {
      question({"What does {x = ~y} print?"}, {"~y", "=x", "{ }", "#1"}, 0),
      question({"Ratio 1:2 or 3::4?", "", "Second paragraph \\ with a backslash"},
               {"a:b", "c\\d", "e\\nf", "\\\\"}, 1),
      question({"In C, \"\\n\" is a line end; // not a comment", "int *p = &x; <b>not bold</b>"},
               {"[1, 2] a list", "100%", "50% of it", "x ## y"}, 2),
      question({"[plain] in the text", "$CATEGORY: not one"}, {"Ünï", "日本", "— é", "end."}, 3),
      question({"Answers that start like a format marker or a weight"},
               {"[html]<b>", "%50%x", "[markdown]**y**", "%d"}, 1),
  };
  // Five questions are written by hand, so i runs from 5 to 14. These get the texts "Question 6?"
  // to "Question 15?", and i % 4 makes their answers cycle 1, 2, 3, 0.
  for (int i = static_cast<int>(qs.size()); i < 15; ++i)
    qs.push_back(question({"Question " + std::to_string(i + 1) + "?"},
                          {"one", "two", "three", "four"}, i % 4));
  return qs;
}

TEST(GiftWriter, StartsWithTheBankOrderLine) {
  std::string gift = gift_text({question({"Q?"}, {"a", "b", "c", "d"}, 1)});
  EXPECT_EQ(gift,
            "// quizgate: options in the bank's order\n"
            "\n"
            "[plain]Q? {\n\t~a\n\t=b\n\t~c\n\t~d\n}\n");
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(gift.rfind(kKeepOrderComment, 0), 0u);
}

TEST(GiftWriter, EscapesGiftsSpecialCharacters) {
  std::string gift =
      gift_text({question({"a~b=c#d{e}f:g\\h", "next"}, {"~", "=", "#", "{}:\\"}, 0)});
  // Read without the C++ escapes, a real backslash comes out doubled, while the join between the
  // two text lines is a single backslash and an n.
  EXPECT_NE(gift.find("[plain]a\\~b\\=c\\#d\\{e\\}f\\:g\\\\h\\nnext {\n"), std::string::npos)
      << gift;
  EXPECT_NE(gift.find("\t=\\~\n\t~\\=\n\t~\\#\n\t~\\{\\}\\:\\\\\n"), std::string::npos) << gift;
}

TEST(GiftWriter, TheGiftReaderReadsItBack) {
  std::vector<SourceQuestion> qs = test_questions();
  std::string gift = gift_text(qs);
  std::vector<SourceQuestion> back;
  std::vector<Finding> errors;
  EXPECT_TRUE(read_gift(gift, &back, &errors)) << gift;
  for (const Finding& m : errors) ADD_FAILURE() << m.line << ": " << m.message;
  // ASSERT rather than EXPECT, as the loop below indexes back by the positions of qs.
  ASSERT_EQ(back.size(), qs.size());
  for (size_t i = 0; i < qs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i].text, qs[i].text);
    EXPECT_EQ(back[i].options, qs[i].options);
    EXPECT_EQ(back[i].answer, qs[i].answer);
  }
}

// Found by fuzzing: a built text may hold TeX delimiters that its formulas' rendering left,
// which the export writes so that the build gives the text back rather than render them.
TEST(GiftWriter, WhatTheBuildShowsBuildsAgain) {
  std::vector<SourceQuestion> qs = test_questions();
  qs[0].text = {"$$x$$ costs $5 \\(a\\)", "$$$~$$$$^\\$$+$$"};
  qs[1].options[2] = "[tex]y[/tex]";
  std::vector<SourceQuestion> back;
  std::vector<Finding> errors;
  std::string gift = gift_text(qs);
  // Goes through read_source, not read_gift as in the test above, so the TeX delimiters set above
  // meet the whole path a GIFT source takes.
  EXPECT_TRUE(read_source(gift, SourceFormat::kGift, nullptr, &back, &errors)) << gift;
  for (const Finding& m : errors) ADD_FAILURE() << m.line << ": " << m.message;
  ASSERT_EQ(back.size(), qs.size());
  EXPECT_EQ(back[0].text, qs[0].text);
  EXPECT_EQ(back[1].options, qs[1].options);
}

// ---- Moodle's GIFT importer as its code reads a multiple-choice question ----

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text. Turning "=" into "~=" would otherwise find the
  // same "=" again and never end. The from string must not be empty.
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

std::string php_trim(const std::string& s) {
  const char* blanks = " \t\n\r\v";
  size_t b = s.find_first_not_of(blanks);
  // A string of blanks only must return here, since substr throws when its start is npos.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// The three arrays run in parallel: entry i is the escape as written, the placeholder that hides
// it while the structure is parsed, and the character it stands for.
const char* const kEscaped[] = {"\\:", "\\#", "\\=", "\\{", "\\}", "\\~", "\\n"};
const char* const kHolders[] = {"&&058;", "&&035;", "&&061;", "&&123;",
                                "&&125;", "&&126;", "&&010"};
const char* const kChars[] = {":", "#", "=", "{", "}", "~", "\n"};

std::string escapedchar_pre(std::string s) {
  // Doubled backslashes go first, or their second half would pair with the next character. The
  // option e\nf, with a real backslash, is written e\\nf; hidden first, it comes back as e\nf, not
  // as a line break. The backslash is restored only after the loop for the same reason.
  s = replace_all(s, "\\\\", "&&092;");
  for (size_t i = 0; i < std::size(kEscaped); ++i) s = replace_all(s, kEscaped[i], kHolders[i]);
  return replace_all(s, "&&092;", "\\");
}

// Must run after the question is split, so that an escaped brace, tilde or equals sign is never
// taken for structure.
std::string escapedchar_post(std::string s) {
  for (size_t i = 0; i < std::size(kHolders); ++i) s = replace_all(s, kHolders[i], kChars[i]);
  return s;
}

struct MoodleText {
  std::string text, format;
};

// parse_text_with_format: a leading [format] marker, then the text unescaped and trimmed.
MoodleText text_with_format(std::string text, const std::string& default_format) {
  MoodleText r{text, default_format};
  if (!text.empty() && text[0] == '[') {
    size_t end = text.find(']');
    std::string name = text.substr(1, end - 1);
    // Only these four names count as a marker, so an option such as "[1, 2] a list" keeps its
    // brackets.
    if (name == "moodle" || name == "html" || name == "plain" || name == "markdown") {
      r.format = name;
      r.text = text.substr(end + 1);
    }
  }
  r.text = php_trim(escapedchar_post(r.text));
  return r;
}

// answers and fractions have the same length and order; a fraction is 1 for the right answer and 0
// for the others.
struct MoodleQuestion {
  MoodleText text;
  std::vector<MoodleText> answers;
  std::vector<double> fractions;
};

// readquestions (blocks between blank lines, each line trimmed) and readquestion for a
// multiple-choice question.
std::vector<MoodleQuestion> moodle_reads(const std::string& file) {
  std::vector<std::vector<std::string>> blocks(1);
  for (size_t start = 0; start < file.size();) {
    size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    std::string line = php_trim(file.substr(start, end - start));
    if (line.empty()) {
      // Several blank lines in a row open just one new block.
      if (!blocks.back().empty()) blocks.emplace_back();
    } else {
      blocks.back().push_back(line);
    }
    start = end + 1;
  }
  std::vector<MoodleQuestion> out;
  for (std::vector<std::string>& lines : blocks) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      // A comment line turns into a blank, so a block of comments alone trims to nothing and is
      // skipped below. Slashes further along a line stay.
      if (lines[i].substr(0, 2) == "//") lines[i] = " ";
      text += (i ? "\n" : "") + lines[i];
    }
    text = php_trim(text);
    if (text.empty()) continue;
    // From here on an escaped character is a placeholder, so the first { and } found below are the
    // real delimiters.
    text = escapedchar_pre(text);
    EXPECT_NE(text.substr(0, 2), "::");  // no names are written
    size_t open = text.find('{'), close = text.find('}');
    EXPECT_NE(open, std::string::npos);
    EXPECT_NE(close, std::string::npos);
    EXPECT_EQ(text.back(), '}');
    std::string answers = php_trim(text.substr(open + 1, close - open - 1));
    MoodleQuestion q;
    // The default is "moodle", so a caller that sees "plain" knows the marker was read from the
    // file.
    q.text = text_with_format(text.substr(0, open) + text.substr(close + 1), "moodle");
    EXPECT_NE(answers.find('~'), std::string::npos);  // what makes it multiple-choice
    std::vector<std::string> parts;
    // Gives the right answer a ~ as well, so one separator splits them all: "~a =b ~c" becomes "~a
    // ~=b ~c", with the parts "", "a", "=b" and "c".
    answers = replace_all(answers, "=", "~=");
    for (size_t start = 0;;) {
      size_t end = answers.find('~', start);
      parts.push_back(answers.substr(start, end == std::string::npos ? end : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // The list starts with a separator, which leaves an empty first part that is no answer.
    if (php_trim(parts[0]).empty()) parts.erase(parts.begin());
    for (std::string a : parts) {
      a = php_trim(a);
      double fraction = 0;
      if (a[0] == '=') {
        fraction = 1;
        a = a.substr(1);
      }
      EXPECT_EQ(a.find('#'), std::string::npos);  // no feedback is written
      // An answer without its own marker inherits the question's format.
      q.answers.push_back(text_with_format(php_trim(a), q.text.format));
      q.fractions.push_back(fraction);
    }
    out.push_back(q);
  }
  return out;
}

TEST(GiftWriter, MoodlesImporterReadsItBack) {
  std::vector<SourceQuestion> qs = test_questions();
  // The indent survives because the line break is written as an escape: the trimming of lines and
  // of the whole text reaches only the outer ends.
  qs.push_back(question({"Moodle keeps", "  an indented line"}, {"a", "b", "c", "d"}, 0));
  std::vector<MoodleQuestion> back = moodle_reads(gift_text(qs));
  ASSERT_EQ(back.size(), qs.size());
  for (size_t i = 0; i < qs.size(); ++i) {
    SCOPED_TRACE(i);
    std::string text;
    // Joined with real line breaks, which is what escapedchar_post makes of the written escapes.
    for (size_t l = 0; l < qs[i].text.size(); ++l) text += (l ? "\n" : "") + qs[i].text[l];
    EXPECT_EQ(back[i].text.text, text);
    EXPECT_EQ(back[i].text.format, "plain");
    ASSERT_EQ(back[i].answers.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(back[i].answers[k].text, qs[i].options[k]);
      EXPECT_EQ(back[i].answers[k].format, "plain");
      EXPECT_EQ(back[i].fractions[k], static_cast<int>(k) == qs[i].answer ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace quizgate
