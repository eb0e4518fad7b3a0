#include "settings_writer.h"

#include <crypt.h>

#include <cerrno>
#include <cstring>

#include "atomic_write.h"
#include "lab_setup.h"
#include "settings.h"
#include "text.h"

namespace quizgate {

std::string hash_password(std::string_view password, std::string* err) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt) == nullptr) {
    *err = std::string("cannot make a salt: ") + strerror(errno);
    return {};
  }
  crypt_data data;
  memset(&data, 0, sizeof data);
  std::string phrase(password);
  const char* out = crypt_r(phrase.c_str(), salt, &data);
  explicit_bzero(phrase.data(), phrase.size());
  explicit_bzero(data.input, sizeof data.input);
  if (out == nullptr || out[0] == '*') {
    *err = std::string("cannot hash the password: ") + strerror(errno);
    return {};
  }
  return out;
}

std::string with_setting(std::string_view text, std::string_view name, std::string_view value) {
  std::string out;
  bool done = false;
  for_each_line(text, [&](int, std::string_view line) {
    std::string_view n, v;
    if (setting_line(line, &n, &v) && n == name) {
      if (!done) out.append(name).append(" = ").append(value).append("\n");
      done = true;
      return;
    }
    out.append(line).append("\n");
  });
  if (!done) out.append(name).append(" = ").append(value).append("\n");
  return out;
}

std::string without_setting(std::string_view text, std::string_view name) {
  std::string out;
  for_each_line(text, [&](int, std::string_view line) {
    std::string_view n, v;
    if (!setting_line(line, &n, &v) || n != name) out.append(line).append("\n");
  });
  return out;
}

bool write_settings_file(const std::string& path, std::string_view text, std::string* err) {
  if (!make_dirs(path, false, err)) return false;
  gid_t group;
  if (!program_group(&group)) return replace_file(path, text, err);
  return replace_file(path, text, FileAccess{kSettingsFileMode, group}, err);
}

}  // namespace quizgate
