#include "settings.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "text.h"
#include "textfile.h"

namespace quizgate {
namespace {

// Splits "name = value"; false for a line of any other shape.
bool split_line(std::string_view line, std::string_view* name, std::string_view* value) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *name = trim(line.substr(0, eq));
  *value = trim(line.substr(eq + 1));
  if (name->empty()) return false;
  for (char c : *name)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool is_comment_or_blank(std::string_view line) {
  std::string_view t = trim(line);
  return t.empty() || t[0] == '#';
}

}  // namespace

bool parse_size(std::string_view value, std::int64_t* bytes) {
  std::int64_t unit = 1;
  if (!value.empty()) {
    switch (value.back()) {
      case 'K':
        unit = std::int64_t{1} << 10;
        break;
      case 'M':
        unit = std::int64_t{1} << 20;
        break;
      case 'G':
        unit = std::int64_t{1} << 30;
        break;
      default:
        break;
    }
    if (unit != 1) value.remove_suffix(1);
  }
  if (value.empty() || value.size() > 10) return false;
  std::int64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n == 0 || n > kMaxRecordLimit / unit) return false;
  *bytes = n * unit;
  return true;
}

bool is_utf8_name(std::string_view name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string n;
  for (char c : name) n.push_back(lower(c));
  return n == "utf-8" || n == "utf8";
}

bool setting_line(std::string_view line, std::string_view* name, std::string_view* value) {
  return !is_comment_or_blank(line) && split_line(line, name, value);
}

namespace {

// Applies the setting name = value to s; false for a name the programs do not know. An
// odd value is reported through report.
bool apply_setting(std::string_view name, std::string_view value, Settings* s,
                   const std::function<void(std::string)>& report) {
  if (name == "instructor_password") {
    s->instructor_password = value;
  } else if (name == "code_page") {
    s->code_page = value;
  } else if (name == "true_false") {
    s->true_false = value;
  } else if (name == "language") {
    s->language = value;
  } else if (name == "instructor_at_screen") {
    // A value meant as "off" in other words must not leave the path open.
    s->instructor_at_screen = value == "yes";
    if (value != "yes" && value != "no")
      report("instructor_at_screen: unknown value '" + std::string(value) +
             "' (yes or no); quizgate takes it as no");
  } else if (name == "record_limit") {
    if (!parse_size(value, &s->record_limit)) {
      s->record_limit = kDefaultRecordLimit;
      report("record_limit: not a size from 1 to 1G: '" + std::string(value) +
             "'; quizgate keeps the record under 8M");
    }
  } else if (name == "question_draw") {
    // Only the clock is the old program's draw; a value meant otherwise is reported.
    s->draw = value == "kernel" ? Draw::kKernel : Draw::kClock;
    if (value != "clock" && value != "kernel")
      report("question_draw: unknown value '" + std::string(value) +
             "' (clock or kernel); quizgate takes it as clock");
  } else {
    return false;
  }
  return true;
}

// Calls f(number, name, value) for each setting line of text, and reports the malformed.
template <class F>
void each_setting(std::string_view text, std::vector<Finding>* findings, F f) {
  for_each_line(text, [&](int number, std::string_view line) {
    if (is_comment_or_blank(line)) return;
    std::string_view name, value;
    if (!split_line(line, &name, &value)) {
      if (findings) findings->push_back({number, "not a line of the form 'name = value'"});
      return;
    }
    f(number, name, value);
  });
}

}  // namespace

Settings parse_settings(std::string_view text, std::vector<Finding>* findings) {
  Settings s;
  each_setting(text, findings, [&](int number, std::string_view name, std::string_view value) {
    auto report = [&](std::string message) {
      if (findings) findings->push_back({number, std::move(message)});
    };
    if (!apply_setting(name, value, &s, report))
      report("unknown setting '" + std::string(name) + "'");
  });
  return s;
}

bool lab_may_set(std::string_view name) {
  for (const char* n : kLabSettingNames)
    if (name == n) return true;
  return false;
}

void overlay_lab_settings(std::string_view text, Settings* settings,
                          std::vector<Finding>* findings) {
  each_setting(text, findings, [&](int number, std::string_view name, std::string_view value) {
    auto report = [&](std::string message) {
      if (findings) findings->push_back({number, std::move(message)});
    };
    Settings probe;
    if (!lab_may_set(name)) {
      bool known = apply_setting(name, value, &probe, [](const std::string&) {});
      report(known ? std::string(name) +
                         " is the administrator's, set in the settings file; quizgate passes "
                         "it over here"
                   : "unknown setting '" + std::string(name) + "'");
      return;
    }
    // The instructor password works in every lab, so only the administrator may open its
    // path at the screen; a lab may close it for its own students.
    bool at_screen = settings->instructor_at_screen;
    apply_setting(name, value, settings, report);
    settings->instructor_at_screen = settings->instructor_at_screen && at_screen;
    if (name == "instructor_at_screen" && value == "yes" && !at_screen)
      report("instructor_at_screen: a lab may only turn it off; the settings file has it off");
  });
}

bool read_lab_settings_at(int dir_fd, std::string* text) {
  text->clear();
  int fd = ::openat(dir_fd, kLabSettingsFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {
  }, dir{};
  bool ok = fstat(fd, &st) == 0 && fstat(dir_fd, &dir) == 0 && S_ISREG(st.st_mode) &&
            st.st_size <= kMaxLabSettingsBytes && (st.st_uid == dir.st_uid || st.st_uid == 0) &&
            !(st.st_mode & S_IWOTH);
  if (ok) {
    // One byte more than the bound tells a file that grew meanwhile.
    std::string buf(static_cast<size_t>(kMaxLabSettingsBytes) + 1, '\0');
    size_t got = 0;
    for (ssize_t n; got < buf.size() && (n = ::read(fd, &buf[got], buf.size() - got)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      got += static_cast<size_t>(n);
    }
    ok = ok && got <= static_cast<size_t>(kMaxLabSettingsBytes);
    if (ok) text->assign(buf, 0, got);
  }
  ::close(fd);
  return ok;
}

Settings load_settings(const std::string& path) {
  std::string text;
  if (!read_file(path, &text)) return {};
  return parse_settings(text, nullptr);
}

bool acceptable_hash(std::string_view hash) {
  if (hash.empty() || hash[0] != '$') return false;
  std::string h(hash);
  return crypt_checksalt(h.c_str()) == CRYPT_SALT_OK;
}

bool is_instructor_password(const Settings& settings, std::string_view entry) {
  const std::string& hash = settings.instructor_password;
  if (!acceptable_hash(hash)) return false;
  // A zero byte would cut the phrase short, and no stored password holds one.
  if (entry.find('\0') != std::string_view::npos) return false;
  crypt_data data;
  memset(&data, 0, sizeof data);
  std::string phrase(entry);
  const char* out = crypt_r(phrase.c_str(), hash.c_str(), &data);
  explicit_bzero(data.input, sizeof data.input);
  if (out == nullptr || out[0] == '*') return false;
  size_t n = strlen(out);
  if (n != hash.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(out[i] ^ hash[i]);
  return diff == 0;
}

}  // namespace quizgate
