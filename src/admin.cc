#include "admin.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "aiken.h"
#include "answer_key.h"
#include "atomic_write.h"
#include "codepage.h"
#include "console.h"
#include "password_file.h"
#include "question_bank.h"
#include "settings.h"
#include "source.h"
#include "test_files.h"
#include "text.h"
#include "textfile.h"

#ifndef QUIZGATE_VERSION
#define QUIZGATE_VERSION "unknown"
#endif

namespace quizgate {
namespace {

constexpr char kProgram[] = "quizgate-admin";

struct Context {
  std::string dir;            // the data directory
  std::string settings_path;  // the settings file
  std::vector<std::string> args;
  std::string code_page;  // from --code-page, else the settings file's

  std::string data_path(const char* name) const { return dir + "/" + name; }
};

void error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// "FILE:LINE: message", or "FILE: message" for the whole file.
void error_at(const std::string& file, int line, const std::string& message) {
  std::string where = file;
  if (line > 0) where.append(":").append(std::to_string(line));
  error(where.append(": ").append(message));
}

// The code page the bank is written in, if any; false, with err set, when the name is not
// a single-byte code page that iconv knows.
bool bank_code_page(const Context& ctx, CodePage* cp, bool* have, std::string* err) {
  *have = !ctx.code_page.empty();
  return !*have || make_code_page(ctx.code_page, "UTF-8", cp, err);
}

// The most rows a question's text may take: the screen's 25 less the heading's two, the
// prompt's two and the blank line before it.
constexpr int kTextRows = 20;

int cmd_build(Context& ctx) {
  const std::string& source = ctx.args[0];
  std::string bytes, err;
  if (!read_file(source, &bytes, &err)) {
    error(err);
    return 1;
  }
  CodePage cp;
  bool have = false;
  if (!bank_code_page(ctx, &cp, &have, &err)) {
    error(err);
    return 1;
  }
  std::vector<SourceQuestion> questions;
  std::vector<SourceMessage> errors;
  bool ok = read_source(bytes, source_format(source), have ? &cp : nullptr, &questions, &errors);
  for (const SourceMessage& m : errors) error_at(source, m.line, m.message);
  if (!ok) return 1;

  for (const SourceQuestion& q : questions) {
    int rows = screen_rows(bank_text(q));
    if (rows > kTextRows)
      error_at(source, q.line,
               "warning: this question takes " + std::to_string(rows) +
                   " rows; on a 25-row screen the top scrolls away");
  }
  std::string bank, key;
  append_to_bank(questions, have ? &cp : nullptr, &bank, &key);
  if (!replace_test_files(ctx.dir, bank, key, &err)) {
    error(err);
    return 1;
  }
  std::printf("%zu questions written to %s and %s\n", questions.size(),
              ctx.data_path(kQuestionBankFile).c_str(), ctx.data_path(kAnswerKeyFile).c_str());
  return 0;
}

// Text to standard output as it is, zero bytes included; errors show at the final flush.
void out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

int cmd_export(Context& ctx) {
  TextFile key, bank;
  std::string err;
  CodePage cp;
  bool have = false;
  if (!bank_code_page(ctx, &cp, &have, &err)) {
    error(err);
    return 1;
  }
  if (!open_test_files(ctx.dir, &key, &bank, &err)) {
    error(err);
    return 1;
  }
  std::int64_t kolvo = count_entries(key);
  std::vector<std::int64_t> position;
  if (!build_positions(bank, kolvo, &position)) {
    error_at(kQuestionBankFile, 0,
             "fewer texts than the key's " + std::to_string(kolvo) + " entries");
    return 1;
  }
  for (std::int64_t q = 1; q <= kolvo; ++q) {
    std::int64_t at = position[static_cast<size_t>(q)];
    std::string shown = question_text(bank, at);
    if (have) shown = decode(shown, cp);
    char digit = answer_for(key, q);
    std::string where = "question " + std::to_string(q) + " (offset " + std::to_string(at) + ")";
    if (digit == '?')
      error_at(kAnswerKeyFile, 0, "warning: " + where + " has no valid answer code");
    SourceQuestion sq;
    if (parse_bank_text(shown, &sq)) {
      sq.answer = digit == '?' ? -1 : digit - '1';
      out(aiken_text(sq));
    } else {
      error_at(kQuestionBankFile, 0,
               "warning: " + where +
                   " does not end in four numbered options; written as it "
                   "stands");
      while (!shown.empty() && shown.front() == '\n') shown.erase(shown.begin());
      while (!shown.empty() && shown.back() == '\n') shown.pop_back();
      out(shown + "\nANSWER: " + (digit == '?' ? '?' : static_cast<char>('A' + (digit - '1'))) +
          "\n");
    }
    if (q < kolvo) out("\n");
  }
  return 0;
}

// What check found.
struct Findings {
  int count = 0;
  void add(const std::string& file, const std::string& message) {
    error(file + ": " + message);
    ++count;
  }
};

// A bank in a code page holds only bytes that the code page defines; a bank without one,
// read on a UTF-8 terminal, must be UTF-8.
void check_encoding(const Context& ctx, TextFile& bank, Findings* found) {
  std::string bytes = bank.bytes(0, std::min<std::int64_t>(bank.size(), 64 << 20));
  if (!ctx.code_page.empty()) {
    CodePage cp;
    std::string err;
    if (!make_code_page(ctx.code_page, "UTF-8", &cp, &err))
      return found->add(kQuestionBankFile, err);
    std::int64_t at = first_undefined_byte(bytes, cp);
    if (at >= 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x",
                    static_cast<unsigned char>(bytes[static_cast<size_t>(at)]));
      found->add(kQuestionBankFile, "offset " + std::to_string(at) + ": byte " + hex +
                                        " is not a character of " + cp.name);
    }
    return;
  }
  setlocale(LC_CTYPE, "");
  if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") return;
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

void check_key_and_bank(Context& ctx, Findings* found) {
  TextFile key, bank;
  std::string err;
  if (!key.open(ctx.data_path(kAnswerKeyFile), &err)) return found->add(kAnswerKeyFile, err);
  for (const std::string& f : key_findings(key)) found->add(kAnswerKeyFile, f);
  if (!bank.open(ctx.data_path(kQuestionBankFile), &err)) return found->add(kQuestionBankFile, err);
  for (const std::string& f : bank_findings(bank, count_entries(key)))
    found->add(kQuestionBankFile, f);
  check_encoding(ctx, bank, found);
}

void check_password_file(Context& ctx, Findings* found) {
  std::string bytes, err;
  if (!read_file(ctx.data_path(kPasswordFile), &bytes, &err))
    return found->add(kPasswordFile, err + "; no student can log in until user-password sets it");
  if (!as_written(bytes))
    return found->add(kPasswordFile, "not the layout the program writes (" +
                                         std::to_string(bytes.size()) +
                                         " bytes); set the password again with user-password");
  std::string user = password_bytes(read_password(ctx.data_path(kPasswordFile)));
  bool instructors = is_instructor_password(load_settings(ctx.settings_path), user);
  explicit_bzero(user.data(), user.size());
  if (instructors)
    found->add(kPasswordFile,
               "the user password is the instructor password, so every student gets the "
               "password change; set another with user-password");
}

void check_settings(Context& ctx, Findings* found) {
  std::string text, err;
  const std::string& path = ctx.settings_path;
  if (!read_file(path, &text, &err))
    return found->add(path, err +
                                "; the instructor cannot log in until instructor-password "
                                "sets it");
  std::vector<SettingsFinding> findings;
  Settings s = parse_settings(text, &findings);
  for (const SettingsFinding& f : findings)
    found->add(path + ":" + std::to_string(f.line), f.message);
  if (s.instructor_password.empty())
    found->add(path, "no instructor_password; the instructor cannot log in");
  else if (!acceptable_hash(s.instructor_password))
    found->add(path,
               "instructor_password is not a current crypt(3) hash; set it with "
               "instructor-password");
  CodePage cp;
  if (!s.code_page.empty() && !make_code_page(s.code_page, "UTF-8", &cp, &err))
    found->add(path, "code_page: " + err + "; quizgate passes it over");
}

int cmd_check(Context& ctx) {
  Findings found;
  check_key_and_bank(ctx, &found);
  check_password_file(ctx, &found);
  check_settings(ctx, &found);
  if (found.count > 0) return 1;
  std::printf("%s: no problems found\n", ctx.dir.c_str());
  return 0;
}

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
  if (!bank_code_page(ctx, &cp, &have, &err)) {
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
  if (!write_password(ctx.data_path(kPasswordFile), pas, &err)) {
    error(err);
    return 1;
  }
  return 0;
}

// Creates the directories leading to path, as mkdir -p would.
void make_parents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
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
  make_parents(ctx.settings_path);
  if (!replace_file(ctx.settings_path, with_setting(text, "instructor_password", hash), &err)) {
    error(err);
    return 1;
  }
  return 0;
}

struct Command {
  const char* name;
  const char* args;  // what follows the name in the usage line
  int min_args, max_args;
  const char* help;
  int (*run)(Context&);
};

constexpr Command kCommands[] = {
    {"build", "SOURCE", 1, 1,
     "make system.scr and test.cfg from a test in Aiken format (GIFT if SOURCE ends in .gift)",
     cmd_build},
    {"check", "", 0, 0, "check the data files and the settings file; list every problem",
     cmd_check},
    {"export", "", 0, 0, "write the bank and key back as Aiken text on standard output",
     cmd_export},
    {"user-password", "", 0, 0, "set the user password that opens the test (system.cfg)",
     cmd_user_password},
    {"instructor-password", "", 0, 0,
     "set the instructor password (its hash, in the settings file)", cmd_instructor_password},
};

void usage(std::FILE* out) {
  std::fprintf(out, "usage: %s [--dir DIR] COMMAND [--code-page NAME] [ARGS]\n", kProgram);
  for (const Command& c : kCommands) {
    std::string line = std::string(c.name) + (*c.args ? " " : "") + c.args;
    std::fprintf(out, "  %-22s %s\n", line.c_str(), c.help);
  }
  std::fprintf(out, "  %-22s %s\n", "--help", "show this help");
  std::fprintf(out, "  %-22s %s\n", "--version", "show the version");
}

}  // namespace

int admin_main(int argc, char** argv, const std::string& settings_path) {
  Context ctx;
  ctx.dir = ".";
  ctx.settings_path = settings_path;
  int i = 0;
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (a == "--version") {
      std::printf("%s %s\n", kProgram, QUIZGATE_VERSION);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (a == "--dir") {
      if (i + 1 >= argc) {
        usage(stderr);
        return 2;
      }
      ctx.dir = argv[++i];
      continue;
    }
    break;
  }
  if (i >= argc) {
    usage(stderr);
    return 2;
  }
  std::string_view name = argv[i++];
  ctx.code_page = load_settings(settings_path).code_page;
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    for (; i < argc; ++i) {
      if (std::string_view(argv[i]) == "--code-page" && i + 1 < argc) {
        ctx.code_page = argv[++i];
        continue;
      }
      ctx.args.emplace_back(argv[i]);
    }
    int n = static_cast<int>(ctx.args.size());
    if (n < c.min_args || n > c.max_args) {
      std::fprintf(stderr, "usage: %s [--dir DIR] %s%s%s\n", kProgram, c.name, *c.args ? " " : "",
                   c.args);
      return 2;
    }
    struct stat st {};
    if (stat(ctx.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      error(ctx.dir + ": not a directory");
      return 2;
    }
    int status = c.run(ctx);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      error(std::string("cannot write the output: ") + std::strerror(errno));
      return 1;
    }
    return status;
  }
  error("unknown command '" + std::string(name) + "'");
  usage(stderr);
  return 2;
}

}  // namespace quizgate
