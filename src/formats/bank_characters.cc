#include "bank_characters.h"

#include <set>

#include "codepage.h"
#include "question_bank.h"
#include "tex_math.h"
#include "text.h"

namespace quizgate {
namespace {

struct StandIn {
  std::string_view character, plain;
};

constexpr StandIn kStandIns[] = {
    {"\u00a0", " "},  {"\u2002", " "},  {"\u2003", " "},   {"\u2007", " "},   {"\u2008", " "},
    {"\u2009", " "},  {"\u200a", " "},  {"\u202f", " "},   {"\u2010", "-"},   {"\u2011", "-"},
    {"\u2012", "-"},  {"\u2013", "-"},  {"\u2014", "-"},   {"\u2015", "-"},   {"\u2212", "-"},
    {"\u2018", "'"},  {"\u2019", "'"},  {"\u201a", "'"},   {"\u201b", "'"},   {"\u2039", "'"},
    {"\u203a", "'"},  {"\u201c", "\""}, {"\u201d", "\""},  {"\u201e", "\""},  {"\u201f", "\""},
    {"\u00ab", "\""}, {"\u00bb", "\""}, {"\u2026", "..."}, {"\u2022", "*"},   {"\u2032", "'"},
    {"\u2033", "\""}, {"\u00d7", "x"},  {"\u00f7", "/"},   {"\u00b1", "+/-"}, {"\u2264", "<="},
    {"\u2265", ">="}, {"\u2260", "!="}, {"\u221e", "inf"}, {"\u2192", "->"},  {"\u2190", "<-"},
};

// The common code pages that labs' banks were kept in, for the advice.
constexpr const char* kCommonCodePages[] = {
    "CP1252", "ISO-8859-15", "CP850",      "CP437",  "CP1250", "ISO-8859-2", "CP852", "CP1251",
    "CP866",  "KOI8-R",      "ISO-8859-5", "CP1253", "CP737",  "CP1254",     "CP857"};

// Whether a field needs a look at all: most are plain ASCII without a formula's start.
// Every byte is looked at, without a branch for each, so that the compiler checks many
// at a time.
bool plain(std::string_view field) {
  unsigned odd = 0;
  for (char ch : field) {
    auto c = static_cast<unsigned char>(ch);
    odd |= (c & 0x80U) | static_cast<unsigned>(c == '\\' || c == '$' || c == '[');
  }
  return odd == 0;
}

void note_replaced(std::string_view ch, BankFit* fit) {
  ++fit->stand_ins;
  for (size_t i = 0; i < fit->replaced.size(); i += utf8_length(fit->replaced, i))
    if (std::string_view(fit->replaced).substr(i, ch.size()) == ch) return;
  fit->replaced += ch;
}

void fit_field(std::string* field, const CodePage* cp, BankFit* fit) {
  if (plain(*field)) return;
  if (has_tex_math(*field)) {
    TexMath math = render_tex_math(field, [cp](std::string_view ch) { return bank_holds(ch, cp); });
    fit->formulas += math.rendered;
    fit->kept += math.kept;
  }
  std::string out;
  bool changed = false;
  for (size_t i = 0; i < field->size();) {
    size_t n = utf8_length(*field, i);
    if (n <= 1) {  // ASCII, or no character: validate_questions says what is wrong
      out += (*field)[i++];
      continue;
    }
    std::string_view ch = std::string_view(*field).substr(i, n);
    std::string_view stand_in = bank_holds(ch, cp) ? std::string_view() : plain_stand_in(ch);
    if (stand_in.empty()) {
      out += ch;
    } else {
      out += stand_in;
      note_replaced(ch, fit);
      changed = true;
    }
    i += n;
  }
  if (changed) *field = std::move(out);
}

}  // namespace

void BankFit::add(const BankFit& other) {
  stand_ins += other.stand_ins;
  for (size_t i = 0; i < other.replaced.size();) {
    size_t n = utf8_length(other.replaced, i);
    std::string_view ch = std::string_view(other.replaced).substr(i, n);
    if (replaced.find(ch) == std::string::npos) replaced += ch;
    i += n;
  }
  formulas += other.formulas;
  kept += other.kept;
}

bool bank_holds(std::string_view ch, const CodePage* cp) {
  if (cp == nullptr) return true;  // the byte 177 inside a character is written escaped
  auto it = cp->in.find(std::string(ch));
  if (it == cp->in.end()) return false;
  return it->second != 13 && it->second != 26 && it->second != kSeparator;
}

std::string_view plain_stand_in(std::string_view ch) {
  for (const StandIn& s : kStandIns)
    if (s.character == ch) return s.plain;
  return {};
}

void fit_to_bank(SourceQuestion* q, const CodePage* cp, BankFit* fit) {
  for (std::string& line : q->text) fit_field(&line, cp, fit);
  for (std::string& option : q->options) fit_field(&option, cp, fit);
}

std::vector<std::string> bank_fit_warnings(const BankFit& fit, const CodePage* cp) {
  std::vector<std::string> out;
  if (fit.stand_ins > 0) {
    std::string chars, plains;
    for (size_t i = 0; i < fit.replaced.size();) {
      size_t n = utf8_length(fit.replaced, i);
      std::string_view ch = std::string_view(fit.replaced).substr(i, n);
      std::string_view p = plain_stand_in(ch);
      chars += (chars.empty() ? "" : " ") + std::string(ch == "\u00a0" ? "(no-break space)" : ch);
      plains += (plains.empty() ? "" : " ") + (p == " " ? std::string("(space)") : std::string(p));
      i += n;
    }
    out.push_back(std::to_string(fit.stand_ins) + " character" + (fit.stand_ins == 1 ? "" : "s") +
                  " that " +
                  (cp != nullptr ? "code page " + cp->name + " lacks" : "the bank cannot hold") +
                  " (" + chars + ") written as plain stand-ins (" + plains + ")");
  }
  return out;
}

std::vector<std::string> code_pages_holding(std::string_view text) {
  std::set<std::string> characters;
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_length(text, i);
    if (n > 1) characters.emplace(text.substr(i, n));
    i += n == 0 ? 1 : n;
  }
  std::vector<std::string> names;
  for (const char* name : kCommonCodePages) {
    CodePage cp;
    if (!make_code_page(name, "UTF-8", &cp, nullptr)) continue;
    bool all = true;
    for (const std::string& ch : characters)
      if (!bank_holds(ch, &cp) && plain_stand_in(ch).empty()) {
        all = false;
        break;
      }
    if (all) names.emplace_back(name);
  }
  return names;
}

Finding code_page_advice(std::string_view text) {
  std::vector<std::string> names = code_pages_holding(text);
  if (names.empty())
    return {0, "none of the common code pages holds every character of this source"};
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  return {0, std::string(names.size() == 1 ? "code page " : "code pages ") + list +
                 (names.size() == 1 ? " holds" : " hold") + " every character of this source"};
}

bool needs_code_page_advice(const std::vector<Finding>& findings, size_t from) {
  for (size_t i = from; i < findings.size(); ++i) {
    const std::string& m = findings[i].message;
    if (m.size() >= kCodePageMend.size() &&
        m.compare(m.size() - kCodePageMend.size(), kCodePageMend.size(), kCodePageMend) == 0)
      return true;
  }
  return false;
}

}  // namespace quizgate
