/*
 * Reads a lab's own settings file, lays it over the general settings, and records in it the code
 * page of a build. An absent or passed-over file comes back from lab_settings_text as an empty
 * text, so its callers go on as if the lab set nothing. Two scans of a bank's bytes complete it,
 * one for bytes above 127 and one for invalid UTF-8.
 */
#include "lab_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lab_setup.h"
#include "question_bank.h"
#include "settings_writer.h"
#include "text.h"
#include "textfile.h"

namespace quizgate {

bool value_in(std::string_view text, std::string_view name, std::string* value) {
  bool found = false;
  for_each_line(text, [&](int, std::string_view line) {
    std::string_view n, v;
    // The scan does not stop at a match: a name set to A and later to B gives B. Without a match
    // *value keeps what it held.
    if (setting_line(line, &n, &v) && n == name) {
      value->assign(v);
      found = true;
    }
  });
  return found;
}

std::string lab_settings_path(const std::string& dir) {
  return dir + "/" + kLabSettingsFile;
}

std::string lab_settings_text(const std::string& dir, bool* passed_over) {
  std::string text;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  bool taken = fd >= 0 && read_lab_settings_at(fd, &text);
  if (fd >= 0) ::close(fd);
  struct stat st {};
  // lstat does not follow links, so even a dangling link counts as a file that is there.
  if (passed_over != nullptr)
    *passed_over = !taken && lstat(lab_settings_path(dir).c_str(), &st) == 0;
  return text;
}

Settings effective_settings(const std::string& settings_path, const std::string& dir) {
  Settings s = load_settings(settings_path);
  overlay_lab_settings(lab_settings_text(dir), &s, nullptr);
  return s;
}

bool bank_has_high_bytes(const std::string& dir) {
  TextFile bank;
  if (!bank.open(dir + "/" + kQuestionBankFile)) return false;
  for (std::int64_t k = 0;;) {
    std::string_view v = bank.view(k);
    if (v.empty()) return false;
    for (char c : v)
      if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) != kSeparator)
        return true;
    k += static_cast<std::int64_t>(v.size());
  }
}

std::int64_t first_invalid_in_bank(std::string_view bytes, bool utf8) {
  if (!utf8) return first_invalid_utf8(bytes, kSeparator);
  std::int64_t start = 0;
  std::int64_t found = -1;
  for_each_part(bytes, static_cast<char>(kSeparator), [&](std::string_view raw) {
    if (found < 0) {
      std::string text(raw);
      unescape_utf8_bank(&text);
      std::int64_t at = first_invalid_utf8(text);
      if (at >= 0) {
        // Back to the bank's offset: each escape before it took one byte more there.
        size_t k = 0;
        // For example, a text starting at offset 10 holds C3, an escape, then FF. Unescaped, the
        // FF is at 2; the loop steps over C3 (k = 1) and the two-byte escape (k = 3), giving
        // offset 13.
        for (std::int64_t i = 0; i < at; ++i) k += raw.substr(k, 2) == kSeparatorEscape ? 2 : 1;
        found = start + static_cast<std::int64_t>(k);
      }
    }
    start += static_cast<std::int64_t>(raw.size()) + 1;
  });
  return found;
}

bool record_code_page(const std::string& dir, const std::string& code_page,
                      std::optional<std::string>* before, std::string* err) {
  before->reset();
  if (code_page.empty()) return true;
  std::string text = lab_settings_text(dir), recorded;
  if (value_in(text, "code_page", &recorded) &&
      (recorded == code_page || (is_utf8_name(recorded) && is_utf8_name(code_page))))
    return true;
  // *before is filled only once this write succeeds, so an empty *before means there is no earlier
  // text to put back.
  if (!write_lab_file(dir, kLabSettingsFile, with_setting(text, "code_page", code_page), err))
    return false;
  *before = std::move(text);
  return true;
}

}  // namespace quizgate
