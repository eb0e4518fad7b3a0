#include "lab_check.h"

#include <langinfo.h>
#include <locale.h>
#include <string.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string_view>

#include "answer_key.h"
#include "catalog.h"
#include "codepage.h"
#include "data_file_checks.h"
#include "inspection.h"
#include "key_and_bank.h"
#include "key_and_bank_writer.h"
#include "lab_audit.h"
#include "lab_settings.h"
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
  bool utf8_bank;  // the bank's texts hold the escape of the byte 177
  std::vector<Finding>* found;

  std::string data_path(const char* name) const { return dir + "/" + name; }
  void add(const std::string& file, const std::string& message) {
    found->push_back({0, message, file});
  }
  void add(std::vector<Finding> more) {
    for (Finding& f : more) found->push_back(std::move(f));
  }
};

// A bank that does not read as letters in its code page was written in another, whose
// letters its students see as others.
void check_letters(const std::string& bytes, const CodePage& cp, Findings* found) {
  if (reads_as_letters(bytes, cp, kSeparator)) return;
  std::string names;
  for (const std::string& name : likely_code_pages(bytes, kSeparator))
    if (name != cp.name) names += (names.empty() ? "" : ", ") + name;
  found->add(kQuestionBankFile,
             "its bytes above 127 mostly do not read as letters in its code page " + cp.name +
                 (names.empty() ? "" : " (they do in " + names + ")") +
                 ", so students see other characters; mend: quizgate-admin --dir " +
                 shell_word(found->dir) + " build --code-page NAME SOURCE");
}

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
    return check_letters(bank.bytes(0, limit), cp, found);
  }
  setlocale(LC_CTYPE, "");
  if (terminal_codeset() != "UTF-8") return;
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
  std::int64_t at = first_invalid_in_bank(bytes, found->utf8_bank);
  if (at < 0) return;
  if (!found->utf8_bank && first_invalid_in_bank(bytes, true) < 0)
    return found->add(kQuestionBankFile,
                      "offset " + std::to_string(bytes.find(kSeparatorEscape)) +
                          ": the escape of the byte 177 that a UTF-8 bank holds, but the lab "
                          "does not say its bank is UTF-8, so students see other letters; mend: "
                          "quizgate-admin --dir " +
                          shell_word(found->dir) + " settings code_page=UTF-8");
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
  std::int64_t limit = std::min<std::int64_t>(bank.size(), 64 << 20);
  found->add(login_terminal_findings(bank.bytes(0, limit), found->code_page,
                                     {"/etc/default/locale", "/etc/locale.conf"}));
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

void check_words(const Settings& s, const std::string& path, Findings* found) {
  std::string t, f;
  if (!s.true_false.empty() && !true_false_words(s.true_false, &t, &f))
    found->add(path, "true_false: \"" + s.true_false +
                         "\" is not two words around a /; build refuses to run with it");
  if (!s.language.empty() && !has_catalog(s.language))
    found->add(path, "language: there is no catalog for \"" + s.language +
                         "\", so the students see the screens in English; see quizgate(1), "
                         "LANGUAGE, for the languages there are");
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
  if (!s.code_page.empty() && !is_utf8_name(s.code_page) &&
      !make_code_page(s.code_page, "UTF-8", &cp, &err))
    found->add(path, "code_page: " + err + "; quizgate passes it over");
  check_words(s, path, found);
  return s;
}

// The lab's own settings file's findings, its settings overlaid onto machine.
Settings check_lab_settings(const Settings& machine, Findings* found) {
  Settings s = machine;
  bool passed_over = false;
  std::string text = lab_settings_text(found->dir, &passed_over),
              path = lab_settings_path(found->dir);
  if (passed_over)
    found->add(path,
               "quizgate passes it over: a symbolic link, a file neither the lab's owner's nor "
               "root's, one others may write, or one of more than 4 KiB");
  std::vector<Finding> findings;
  overlay_lab_settings(text, &s, &findings);
  for (Finding& f : findings) f.file = path;
  found->add(std::move(findings));
  CodePage cp;
  std::string err;
  if (s.code_page != machine.code_page && !s.code_page.empty() && !is_utf8_name(s.code_page) &&
      !make_code_page(s.code_page, "UTF-8", &cp, &err))
    found->add(path, "code_page: " + err + "; quizgate passes it over");
  if (s.true_false != machine.true_false || s.language != machine.language)
    check_words(s, path, found);
  return s;
}

// The test as its students will meet it: the screens, the duplicates and the key's spread.
// Returns the summary line of the test.
std::string review_test(Findings* found) {
  OpenedBank b;
  std::string err;
  b.utf8 = found->utf8_bank;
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

LoginLocale login_locale(const std::vector<std::string>& files) {
  LoginLocale by_name[3];  // LC_ALL, LC_CTYPE, LANG
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const std::string& file : files) {
    std::string text;
    if (!read_file(file, &text)) continue;
    for_each_line(text, [&](int, std::string_view line) {
      line = trim(line);
      if (line.rfind("export ", 0) == 0) line = trim(line.substr(7));
      size_t eq = line.find('=');
      if (eq == std::string_view::npos) return;
      std::string_view value = trim(line.substr(eq + 1));
      if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
      for (int k = 0; k < 3; ++k)
        if (line.substr(0, eq) == names[k]) by_name[k] = {names[k], std::string(value), file};
    });
  }
  for (const LoginLocale& l : by_name)
    if (!l.value.empty()) return l;
  return {};
}

std::string terminal_codeset_of(const std::string& locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX") return "UTF-8";
  locale_t l = newlocale(LC_CTYPE_MASK, locale.c_str(), static_cast<locale_t>(nullptr));
  if (l == static_cast<locale_t>(nullptr)) return "UTF-8";
  std::string codeset = nl_langinfo_l(CODESET, l);
  freelocale(l);
  return codeset == "ANSI_X3.4-1968" ? "UTF-8" : codeset;
}

std::vector<Finding> login_terminal_findings(std::string_view bytes, const std::string& code_page,
                                             const std::vector<std::string>& files) {
  LoginLocale login = login_locale(files);
  std::string codeset = terminal_codeset_of(login.value);
  if (codeset == "UTF-8") return {};
  // The first character of the bank that the terminal's encoding lacks.
  CodePage shown, terminal;
  bool paged = !code_page.empty();
  if (paged && !(make_code_page(code_page, "UTF-8", &shown, nullptr) &&
                 make_code_page(code_page, codeset, &terminal, nullptr)))
    return {};  // a code page check reports itself
  std::string missing;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80 || b == kSeparator) continue;
    if (!paged) {
      missing = "the bank's UTF-8";
      break;
    }
    if (terminal.out[b] == "?") {
      missing = "\"" + shown.out[b] + "\"";
      break;
    }
  }
  if (missing.empty()) return {};
  return {Finding{0,
                  "students' logins get " + login.name + "=" + login.value + " (" + codeset +
                      "), whose terminals cannot show " + missing + "; set a UTF-8 locale there (" +
                      login.name + "=C.UTF-8)",
                  login.file}};
}

std::string draw_phrase(Draw draw) {
  if (draw == Draw::kKernel)
    return "each start draws its questions from the kernel's random source (question_draw = "
           "kernel)";
  return "each start draws its questions by the clock's second: students who start within "
         "the same second get the same test (question_draw = kernel changes that)";
}

LabCheck check_lab(const std::string& dir, const std::string& settings_path,
                   const std::string& code_page, std::optional<gid_t> group, bool utf8_bank) {
  LabCheck check;
  Findings found{dir, settings_path, code_page, utf8_bank, &check.findings};
  check_key_and_bank(&found);
  check.summary = review_test(&found);
  check_password_file(&found);
  check.draw = draw_phrase(check_lab_settings(check_settings(&found), &found).draw);
  if (group) found.add(lab_findings(dir, settings_path, *group));
  return check;
}

}  // namespace quizgate
