// The commands that set the passwords: the students' (in the lab) and the instructor's
// (in the settings file).
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "codepage.h"
#include "commands.h"
#include "console.h"
#include "lab_setup.h"
#include "opened_bank.h"
#include "password_file.h"
#include "settings.h"
#include "settings_writer.h"
#include "textfile.h"

namespace quizgate {
namespace {

// Two entries of a six-byte password, typed without echo on a terminal, or two lines of
// standard input. False, with the reason reported, when they cannot be used.
bool read_password_twice(const Context& ctx, const char* what, std::string* out) {
  bool tty = isatty(STDIN_FILENO);
  std::string first, second;
  try {
    Console console;
    if (tty) std::fprintf(stderr, "New %s password: ", what);
    first = read_hidden_line();
    if (tty) std::fprintf(stderr, "Repeat the %s password: ", what);
    second = read_hidden_line();
  } catch (const EndOfInput&) {
    error(std::string("no ") + what + " password was given");
    return false;
  }
  bool same = first == second;
  explicit_bzero(second.data(), second.size());
  if (!same) {
    error("the two entries differ; nothing was changed");
    return false;
  }
  CodePage cp;
  bool have = false;
  std::string err;
  if (!bank_code_page(ctx.code_page, &cp, &have, &err)) {
    error(err);
    return false;
  }
  if (have) {
    // Typed as the terminal encodes it; the program reads it in the code page.
    std::string bytes, missing;
    bool ok = encode(first, cp, &bytes, &missing);
    explicit_bzero(first.data(), first.size());
    if (!ok) {
      error("\"" + missing + "\" has no byte in code page " + cp.name);
      return false;
    }
    first = bytes;
    explicit_bzero(bytes.data(), bytes.size());
  }
  if (first.size() != kPasswordLength) {
    error(std::string("a password is six characters (bytes); this one has ") +
          std::to_string(first.size()));
    return false;
  }
  if (!storable(password_from(first))) {
    error(
        "a password cannot hold Enter, a line feed or Ctrl-Z: the password file could not "
        "hand it back");
    return false;
  }
  *out = first;
  explicit_bzero(first.data(), first.size());
  return true;
}

int cmd_user_password(Context& ctx) {
  std::string entry;
  if (!read_password_twice(ctx, "user", &entry)) return 1;
  bool instructors = is_instructor_password(load_settings(ctx.settings_path), entry);
  Password pas = password_from(entry);
  explicit_bzero(entry.data(), entry.size());
  if (instructors) {
    error(
        "that is the instructor password; students would all get the password change: "
        "choose another");
    return 1;
  }
  std::string err;
  if (!write_password(ctx.data_path(kPasswordFile), pas, &err,
                      lab_access(ctx.dir, kPasswordFile))) {
    error(err);
    return 1;
  }
  confirm(ctx, "user password set in " + ctx.data_path(kPasswordFile));
  return 0;
}

int cmd_instructor_password(Context& ctx) {
  std::string entry;
  if (!read_password_twice(ctx, "instructor", &entry)) return 1;
  std::string err;
  std::string hash = hash_password(entry, &err);
  explicit_bzero(entry.data(), entry.size());
  if (hash.empty()) {
    error(err);
    return 1;
  }
  std::string text;
  read_file(ctx.settings_path, &text);  // a settings file not yet made starts empty
  if (!write_settings_file(ctx.settings_path, with_setting(text, "instructor_password", hash),
                           &err)) {
    error(err);
    return 1;
  }
  confirm(ctx, "instructor password set in " + ctx.settings_path);
  return 0;
}

}  // namespace

const Command kUserPasswordCommand{
    .name = "user-password",
    .args = "",
    .min_args = 0,
    .max_args = 0,
    .options = kCodePageOptions,
    .usage = "[--code-page NAME]",
    .summary = "set the password that opens the test (system.cfg)",
    .help =
        "Asks twice for the six-character password the students type, without echo at a\n"
        "terminal (or reads two lines of standard input), and writes the lab's password\n"
        "file. A password quizgate could not read back, or the instructor's own, is\n"
        "refused.\n"
        "\n"
        "options:\n"
        "  --code-page NAME  the code page quizgate reads keys in (default: the\n"
        "                    settings')\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 user-password\n",
    .run = cmd_user_password};

const Command kInstructorPasswordCommand{
    .name = "instructor-password",
    .args = "",
    .min_args = 0,
    .max_args = 0,
    .options = {},
    .usage = "",
    .summary = "set the instructor password (its hash)",
    .help =
        "Asks twice for the six-character instructor password and writes its yescrypt\n"
        "hash to the settings file, keeping the file's other lines. Typed at quizgate's\n"
        "password screen, it leads to the user password change instead of the test.\n"
        "\n"
        "example:\n"
        "  su -c 'quizgate-admin instructor-password'\n",
    .run = cmd_instructor_password};

}  // namespace quizgate
