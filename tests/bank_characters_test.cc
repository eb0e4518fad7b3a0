// What a bank holds of a source's characters: stand-ins for typographic punctuation a code
// page lacks, TeX formulas as text, and the advice on a code page for a letter.
#include "bank_characters.h"

#include <gtest/gtest.h>

#include <string>

#include "codepage.h"
#include "source.h"
#include "sources.h"

namespace quizgate {
namespace {

CodePage code_page(const char* name) {
  CodePage cp;
  std::string err;
  EXPECT_TRUE(make_code_page(name, "UTF-8", &cp, &err)) << err;
  return cp;
}

// A question whose text is text, with four plain options.
SourceQuestion question(const std::string& text) {
  SourceQuestion q;
  q.line = 7;
  q.text = {text};
  q.options = {"one", "two", "three", "four"};
  q.answer = 0;
  return q;
}

TEST(BankCharacters, StandInsOnlyWhereTheBankLacksTheCharacter) {
  CodePage cp866 = code_page("CP866");
  CodePage cp1252 = code_page("CP1252");
  struct Case {
    const char* text;
    const CodePage* cp;
    const char* written;
    int stand_ins;
  };
  const Case cases[] = {
      // CP866 lacks the typographic quotes, dashes and the ellipsis, not the letters.
      {"«Война и мир» — роман…", &cp866, "\"Война и мир\" - роман...", 4},
      {"«Война и мир» — роман…", nullptr, "«Война и мир» — роман…", 0},
      // CP1252 has them, but its ± is the separator byte.
      {"“quoted” – and ± 2", &cp1252, "“quoted” – and +/- 2", 1},
      // A UTF-8 bank holds ± and ñ alike: the byte 177 in them is written escaped.
      {"x ± 2, año", nullptr, "x ± 2, año", 0},
      {"no\u00a0break", &cp866, "no\u00a0break", 0},  // CP866 has the no-break space
  };
  for (const Case& c : cases) {
    SourceQuestion q = question(c.text);
    BankFit fit;
    fit_to_bank(&q, c.cp, &fit);
    EXPECT_EQ(q.text[0], c.written) << c.text;
    EXPECT_EQ(fit.stand_ins, c.stand_ins) << c.text;
  }
  SourceQuestion q = question("«a» «b» — c");
  BankFit fit;
  fit_to_bank(&q, &cp866, &fit);
  std::vector<std::string> warnings = bank_fit_warnings(fit, &cp866);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "5 characters that code page CP866 lacks (« » —) written as plain stand-ins (\" \" -)");
}

TEST(BankCharacters, FormulasAreShownAsTheBankHoldsThem) {
  SourceQuestion q = question("What is \\(v^2\\) if \\(\\oint E\\) is 0?");
  q.options[2] = "\\(\\frac{1}{2} \\pm \\alpha\\)";
  CodePage cp437 = code_page("CP437");
  BankFit fit;
  fit_to_bank(&q, &cp437, &fit);
  EXPECT_EQ(q.text[0], "What is v² if \\(\\oint E\\) is 0?");  // CP437 has ², ± and α
  EXPECT_EQ(q.options[2], "1/2 ± α");
  EXPECT_EQ(fit.formulas, 2);
  EXPECT_EQ(fit.kept, 1);
  q = question("\\(x \\pm \\alpha\\)");
  fit_to_bank(&q, nullptr, &fit);  // a UTF-8 bank holds both, the byte 177 in them escaped
  EXPECT_EQ(q.text[0], "x ± α");
  EXPECT_EQ(fit.stand_ins, 0);  // the formula's own plain form is no stand-in
}

TEST(BankCharacters, ARefusedLetterNamesTheCodePagesThatHoldTheSource) {
  struct Case {
    const char* language;
    std::string letters;
    const char* code_page;               // one that lacks a letter of the source
    std::vector<std::string> suggested;  // some of what the advice must name
    const char* not_suggested;
  };
  const Case cases[] = {
      {"Spanish", "¿Qué año? «niño»", "CP866", {"CP1252", "CP850", "CP437"}, "CP866"},
      {"Hungarian", "Mű és tű", "CP1252", {"CP1250", "CP852", "ISO-8859-2"}, "CP1252"},
      {"Russian", "Дробь и ёж", "CP437", {"CP866", "CP1251", "KOI8-R"}, "CP1252"},
  };
  for (const Case& c : cases) {
    std::string source = "Question 1: " + c.letters + "?\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n\n" +
                         harness::aiken(15);
    CodePage cp = code_page(c.code_page);
    std::vector<SourceQuestion> questions;
    std::vector<Finding> errors;
    EXPECT_FALSE(read_source(source, SourceFormat::kAiken, &cp, &questions, &errors));
    ASSERT_GE(errors.size(), 2u) << c.language;
    EXPECT_EQ(errors[0].line, 1) << c.language;
    EXPECT_NE(errors[0].message.find("--code-page NAME, or set code_page in the settings file"),
              std::string::npos)
        << errors[0].message;
    const std::string& advice = errors.back().message;
    for (const std::string& name : c.suggested)
      EXPECT_NE(advice.find(name), std::string::npos) << c.language << ": " << advice;
    EXPECT_EQ(advice.find(c.not_suggested), std::string::npos) << c.language << ": " << advice;
  }
}

}  // namespace
}  // namespace quizgate
