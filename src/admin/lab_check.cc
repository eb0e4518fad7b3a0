#include "lab_check.h"

#include <langinfo.h>
#include <string.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string_view>

#include "answer_key.h"
#include "codepage.h"
#include "data_file_checks.h"
#include "inspection.h"
#include "key_and_bank.h"
#include "key_and_bank_writer.h"
#include "lab_audit.h"
#include "opened_bank.h"
#include "password_file.h"
#include "question_bank.h"
#include "question_kinds.h"
#include "settings.h"
#include "settings_writer.h"
#include "text.h"
#include "textfile.h"

namespace quizgate {
namespace {

// The lab being checked, and what was found.
struct Findings {
  const std::string& dir;
  const std::string& settings_path;
  const std::string& code_page;
  std::vector<Finding>* found;

  std::string data_path(const char* name) const { return dir + "/" + name; }
  void add(const std::string& file, const std::string& message) {
    found->push_back({0, message, file});
  }
  void add(std::vector<Finding> more) {
    for (Finding& f : more) found->push_back(std::move(f));
  }
};

// A bank in a code page holds only bytes that the code page defines; a bank without one,
// read on a UTF-8 terminal, must be UTF-8.
void check_encoding(TextFile& bank, Findings* found) {
  std::int64_t limit = std::min<std::int64_t>(bank.size(), 64 << 20);  // what is looked at
  if (!found->code_page.empty()) {
    CodePage cp;
    std::string err;
    if (!make_code_page(found->code_page, "UTF-8", &cp, &err))
      return found->add(kQuestionBankFile, err);
    // Whether a byte is a character is a property of the byte: block by block will do.
    for (std::int64_t k = 0; k < limit;) {
      std::string_view v = bank.view(k);
      if (v.empty()) break;
      v = v.substr(0, static_cast<size_t>(std::min<std::int64_t>(limit - k, v.size())));
      std::int64_t at = first_undefined_byte(v, cp);
      if (at >= 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x",
                      static_cast<unsigned char>(v[static_cast<size_t>(at)]));
        return found->add(kQuestionBankFile, "offset " + std::to_string(k + at) + ": byte " + hex +
                                                 " is not a character of " + cp.name);
      }
      k += static_cast<std::int64_t>(v.size());
    }
    return;
  }
  setlocale(LC_CTYPE, "");
  if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") return;
  // Bytes below 128 and separators are all most banks hold: valid UTF-8, seen without a
  // copy of the bank.
  bool plain = true;
  for (std::int64_t k = 0; plain && k < limit;) {
    std::string_view v = bank.view(k);
    if (v.empty()) break;
    v = v.substr(0, static_cast<size_t>(std::min<std::int64_t>(limit - k, v.size())));
    unsigned other = 0;
    for (char c : v) {
      auto b = static_cast<unsigned char>(c);
      other |= static_cast<unsigned>(b >= 0x80) & static_cast<unsigned>(b != kSeparator);
    }
    plain = other == 0;
    k += static_cast<std::int64_t>(v.size());
  }
  if (plain) return;
  std::string bytes = bank.bytes(0, limit);
  std::int64_t at = first_invalid_utf8(bytes, kSeparator);
  if (at < 0) return;
  std::string names;
  for (const std::string& name : likely_code_pages(bytes, kSeparator))
    names += (names.empty() ? "" : ", ") + name;
  found->add(kQuestionBankFile,
             "offset " + std::to_string(at) +
                 ": not valid UTF-8, so a UTF-8 terminal shows it as garbage; a bank from an "
                 "old lab?" +
                 (names.empty() ? std::string(" Set code_page to its code page")
                                : " It reads as letters in " + names +
                                      "; set code_page in the settings file to its code page"));
}

void check_key_and_bank(Findings* found) {
  TextFile key, bank;
  std::string err;
  for (const std::string& f : interrupted_change(found->dir)) found->add(found->dir, f);
  open_key_and_bank(found->dir, &key, &bank, &err);
  if (!key.is_open()) {
    found->add(kAnswerKeyFile, err);
    if (!bank.open(found->data_path(kQuestionBankFile), &err)) found->add(kQuestionBankFile, err);
    return;
  }
  found->add(key_findings(key));
  if (!bank.is_open()) return found->add(kQuestionBankFile, err);
  found->add(bank_findings(bank, count_entries(key)));
  check_encoding(bank, found);
}

void check_password_file(Findings* found) {
  std::string bytes, err;
  if (!read_file(found->data_path(kPasswordFile), &bytes, &err))
    return found->add(kPasswordFile, err + "; no student can log in until user-password sets it");
  if (!as_written(bytes))
    return found->add(kPasswordFile, "not the layout the program writes (" +
                                         std::to_string(bytes.size()) +
                                         " bytes); set the password again with user-password");
  std::string user = password_bytes(read_password(found->data_path(kPasswordFile)));
  bool instructors = is_instructor_password(load_settings(found->settings_path), user);
  explicit_bzero(user.data(), user.size());
  if (instructors)
    found->add(kPasswordFile,
               "the user password is the instructor password, so every student gets the "
               "password change; set another with user-password");
}

// The settings file's findings; the settings it holds (the defaults where it cannot be read).
Settings check_settings(Findings* found) {
  std::string text, err;
  const std::string& path = found->settings_path;
  if (!read_file(path, &text, &err)) {
    found->add(path, err +
                         "; the instructor cannot log in until instructor-password "
                         "sets it");
    return {};
  }
  std::vector<Finding> findings;
  Settings s = parse_settings(text, &findings);
  for (Finding& f : findings) f.file = path;
  found->add(std::move(findings));
  if (s.instructor_password.empty())
    found->add(path, "no instructor_password; the instructor cannot log in");
  else if (!acceptable_hash(s.instructor_password))
    found->add(path,
               "instructor_password is not a current crypt(3) hash; set it with "
               "instructor-password");
  CodePage cp;
  if (!s.code_page.empty() && !make_code_page(s.code_page, "UTF-8", &cp, &err))
    found->add(path, "code_page: " + err + "; quizgate passes it over");
  std::string t, f;
  if (!s.true_false.empty() && !true_false_words(s.true_false, &t, &f))
    found->add(path, "true_false: \"" + s.true_false +
                         "\" is not two words around a /; build refuses to run with it");
  return s;
}

// The test as its students will meet it: the screens, the duplicates and the key's spread.
// Returns the summary line of the test.
std::string review_test(Findings* found) {
  OpenedBank b;
  std::string err;
  if (!bank_code_page(found->code_page, &b.cp, &b.have_code_page, &err) ||
      !open_key_and_bank(found->dir, &b.key, &b.bank, &err))
    return "";
  b.question_count = count_entries(b.key);
  if (b.question_count < 1 || !build_positions(b.bank, b.question_count, &b.position)) return "";
  if (std::int64_t q = first_long_text(b.bank, b.position)) {
    found->add(kQuestionBankFile, long_text_message(q));
    return "";
  }
  TestInspection review(b.question_count);
  std::vector<std::pair<std::int64_t, std::string>> notes;  // shown in question order
  auto note = [&](std::int64_t n, int, const std::string& what) { notes.emplace_back(n, what); };
  for (std::int64_t q = 1; q <= b.question_count; ++q) {
    review.add(q, 0, b.shown(q), answer_index(answer_for(b.key, q)), note);
  }
  review.find_repeats(
      [&](const TestInspection::Visit& visit) {
        for (std::int64_t q = 1; q <= b.question_count; ++q)
          visit(q, b.position[static_cast<size_t>(q)], b.shown(q));
      },
      [&](std::int64_t offset) { return b.shown_at(offset); }, note);
  std::stable_sort(notes.begin(), notes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [n, what] : notes)
    found->add(kQuestionBankFile, "question " + std::to_string(n) + ": " + what);
  std::string spread =
      review.spread([&](const std::string& what) { found->add(kAnswerKeyFile, what); });
  return std::to_string(b.question_count) + " questions; right answers " + spread;
}

}  // namespace

std::string draw_phrase(Draw draw) {
  if (draw == Draw::kKernel)
    return "each start draws its questions from the kernel's random source (question_draw = "
           "kernel)";
  return "each start draws its questions by the clock's second: students who start within "
         "the same second get the same test (question_draw = kernel changes that)";
}

LabCheck check_lab(const std::string& dir, const std::string& settings_path,
                   const std::string& code_page, std::optional<gid_t> group) {
  LabCheck check;
  Findings found{dir, settings_path, code_page, &check.findings};
  check_key_and_bank(&found);
  check.summary = review_test(&found);
  check_password_file(&found);
  check.draw = draw_phrase(check_settings(&found).draw);
  if (group) found.add(lab_findings(dir, settings_path, *group));
  return check;
}

}  // namespace quizgate
