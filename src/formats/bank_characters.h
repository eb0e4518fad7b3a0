// The characters a bank can hold, and what build writes for those it cannot: TeX formulas
// as text, typographic punctuation as its plain stand-in, and for a letter, advice on the
// code pages that would hold it. A letter is never replaced: a misspelt word would pass
// for a right one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "question.h"

namespace quizgate {

struct CodePage;

// The end of every refusal of a character that another code page could hold, so that the
// caller knows to add code_page_advice.
inline constexpr std::string_view kCodePageMend =
    "build with --code-page NAME, or set code_page in the settings file";

// Whether a bank in code page cp (in UTF-8 when cp is null) holds the character ch (one
// UTF-8 sequence): cp has a byte for it that is none of 13, 26 and the separator 177; a
// UTF-8 bank holds every character.
bool bank_holds(std::string_view ch, const CodePage* cp);

// The plain stand-in of a typographic character (quotes, dashes, ellipsis, no-break and
// thin spaces, bullet, primes) or of a common operator (×, ±, ≤ ...), or empty where it has
// none.
std::string_view plain_stand_in(std::string_view ch);

// What fit_to_bank changed, added up over the questions of a build.
struct BankFit {
  std::int64_t stand_ins = 0;  // characters written as their plain stand-ins
  std::string replaced;        // those characters, each once, in the order first met
  std::int64_t formulas = 0;   // TeX formulas shown as text
  std::int64_t kept = 0;       // left as their source, which the review warns of
  void add(const BankFit& other);
};

// Fits q's text and options to a bank in code page cp (UTF-8 when null): its TeX formulas
// shown as text, and the characters with a stand-in that the bank cannot hold replaced by
// it. What else the bank cannot hold is left for validate_questions to refuse.
void fit_to_bank(SourceQuestion* q, const CodePage* cp, BankFit* fit);

// The warnings a build prints for fit: none when nothing was replaced.
std::vector<std::string> bank_fit_warnings(const BankFit& fit, const CodePage* cp);

// The common code pages (of Western, Central European, Cyrillic and Greek labs) that hold
// every character of the UTF-8 text, each by a byte a bank can hold or by its stand-in.
std::vector<std::string> code_pages_holding(std::string_view text);

// The advice that follows a refusal ending in kCodePageMend: which code pages hold every
// character of the source text, or that none of the common ones does.
Finding code_page_advice(std::string_view text);

// Whether any of findings ends in kCodePageMend.
bool needs_code_page_advice(const std::vector<Finding>& findings, size_t from = 0);

}  // namespace quizgate
