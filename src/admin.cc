#include "admin.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <vector>

#include "answer_key.h"
#include "codepage.h"
#include "console.h"
#include "password_file.h"
#include "question_bank.h"
#include "settings.h"
#include "source.h"
#include "atomic_write.h"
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

bool read_whole(const std::string& path, std::string* bytes, std::string* err) {
  TextFile f;
  if (!f.open(path, err)) return false;
  *bytes = f.bytes(0, f.size());
  return true;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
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

// Whether field can be written in the code page, and its bytes read back as written.
bool encodable(const std::string& source, int line, const std::string& field, const CodePage& cp) {
  std::string bytes, missing;
  if (!encode(field, cp, &bytes, &missing)) {
    error_at(source, line, "\"" + missing + "\" has no byte in code page " + cp.name);
    return false;
  }
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b == kSeparator) {
      error_at(source, line,
               "\"" + cp.out[b] + "\" is the byte 177 (0xB1) in " + cp.name +
                   ", which the bank uses to separate questions");
      return false;
    }
    if (b == 26 || b == 13) {
      error_at(source, line, "\"" + cp.out[b] + "\" is a byte the program cannot read back");
      return false;
    }
  }
  return true;
}

int cmd_build(Context& ctx) {
  const std::string& source = ctx.args[0];
  std::string bytes, err;
  if (!read_whole(source, &bytes, &err)) {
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
  bool gift = ends_with(source, ".gift");
  bool ok = gift ? read_gift(bytes, &questions, &errors, !have)
                 : read_aiken(bytes, &questions, &errors, !have);
  for (const SourceMessage& m : errors) error_at(source, m.line, m.message);
  if (!ok) return 1;
  if (have) {
    for (const SourceQuestion& q : questions) {
      for (size_t i = 0; i < q.text.size(); ++i)
        ok &= encodable(source, i < q.text_lines.size() ? q.text_lines[i] : q.line, q.text[i], cp);
      for (size_t k = 0; k < 4; ++k)
        ok &= encodable(source, q.option_lines[k] ? q.option_lines[k] : q.line, q.options[k], cp);
    }
    if (!ok) return 1;
  }

  std::string bank, key;
  for (const SourceQuestion& q : questions) {
    std::string text = bank_text(q);
    int rows = screen_rows(text);
    if (rows > kTextRows)
      error_at(source, q.line,
               "warning: this question takes " + std::to_string(rows) +
                   " rows; on a 25-row screen the top scrolls away");
    if (have) {
      std::string encoded, missing;
      encode(text, cp, &encoded, &missing);  // every field was checked above
      text = encoded;
    }
    bank += text;
    bank.push_back(static_cast<char>(kSeparator));
    key.push_back(static_cast<char>(answer_code(static_cast<char>('1' + q.answer))));
  }
  if (!replace_file(ctx.data_path(kQuestionBankFile), bank, &err) ||
      !replace_file(ctx.data_path(kAnswerKeyFile), key, &err)) {
    error(err);
    return 1;
  }
  std::printf("%zu questions written to %s and %s\n", questions.size(),
              ctx.data_path(kQuestionBankFile).c_str(), ctx.data_path(kAnswerKeyFile).c_str());
  return 0;
}

// The bank and key of the data directory, opened and indexed.
struct TestFiles {
  TextFile key, bank;
  std::int64_t kolvo = 0;
  std::vector<std::int64_t> position;
};

// Text to standard output as it is, zero bytes included; errors show at the final flush.
void out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

int cmd_export(Context& ctx) {
  TestFiles t;
  std::string err;
  CodePage cp;
  bool have = false;
  if (!bank_code_page(ctx, &cp, &have, &err)) {
    error(err);
    return 1;
  }
  if (!t.key.open(ctx.data_path(kAnswerKeyFile), &err) ||
      !t.bank.open(ctx.data_path(kQuestionBankFile), &err)) {
    error(err);
    return 1;
  }
  t.kolvo = count_entries(t.key);
  if (!build_positions(t.bank, t.kolvo, &t.position)) {
    error_at(kQuestionBankFile, 0,
             "fewer texts than the key's " + std::to_string(t.kolvo) + " entries");
    return 1;
  }
  for (std::int64_t q = 1; q <= t.kolvo; ++q) {
    std::int64_t at = t.position[static_cast<size_t>(q)];
    std::string shown = question_text(t.bank, at);
    if (have) shown = decode(shown, cp);
    char digit = answer_for(t.key, q);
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
    if (q < t.kolvo) out("\n");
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

std::string hex_byte(int c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", c);
  return buf;
}

// Whether bytes are valid UTF-8, apart from the separators.
std::int64_t first_invalid_utf8(std::string_view bytes) {
  mbstate_t st{};
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) == kSeparator) {
      st = mbstate_t{};
      ++i;
      continue;
    }
    size_t n = mbrtowc(nullptr, bytes.data() + i, bytes.size() - i, &st);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2))
      return static_cast<std::int64_t>(i);
    i += n == 0 ? 1 : n;
  }
  return -1;
}

// The code pages in which most of the bank's bytes above 127 read as letters.
std::string likely_code_pages(std::string_view bytes) {
  std::string names;
  for (const char* name :
       {"CP866", "CP1251", "KOI8-R", "ISO-8859-5", "CP437", "CP850", "CP852", "CP737", "CP1252"}) {
    CodePage cp;
    std::string err;
    if (!make_code_page(name, "UTF-8", &cp, &err)) continue;
    long high = 0, letters = 0;
    for (char c : bytes) {
      auto b = static_cast<unsigned char>(c);
      if (b < 128 || b == kSeparator) continue;
      ++high;
      wchar_t w;
      mbstate_t st{};
      const std::string& ch = cp.out[b];
      if (mbrtowc(&w, ch.data(), ch.size(), &st) == ch.size() && iswalpha(static_cast<wint_t>(w)))
        ++letters;
    }
    if (high > 0 && letters * 10 >= high * 9)
      names += (names.empty() ? "" : ", ") + std::string(name);
  }
  return names;
}

// A bank in a code page holds only bytes that the code page defines; a bank without one,
// read on a UTF-8 terminal, must be UTF-8.
void check_encoding(const Context& ctx, TextFile& bank, Findings* found) {
  std::string bytes = bank.bytes(0, std::min<std::int64_t>(bank.size(), 64 << 20));
  if (!ctx.code_page.empty()) {
    CodePage cp;
    std::string err;
    if (!make_code_page(ctx.code_page, "UTF-8", &cp, &err))
      return found->add(kQuestionBankFile, err);
    for (size_t i = 0; i < bytes.size(); ++i) {
      auto b = static_cast<unsigned char>(bytes[i]);
      if (cp.out[b] == "?" && b != '?') {
        found->add(kQuestionBankFile, "offset " + std::to_string(i) + ": byte " + hex_byte(b) +
                                          " is not a character of " + cp.name);
        break;
      }
    }
    return;
  }
  setlocale(LC_CTYPE, "");
  if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") return;
  std::int64_t at = first_invalid_utf8(bytes);
  if (at < 0) return;
  std::string names = likely_code_pages(bytes);
  found->add(kQuestionBankFile,
             "offset " + std::to_string(at) +
                 ": not valid UTF-8, so a UTF-8 terminal shows it as garbage; a bank from an "
                 "old lab?" +
                 (names.empty() ? std::string(" Set code_page to its code page")
                                : " It reads as letters in " + names +
                                      "; set code_page in the settings file to its code page"));
}

void check_key_and_bank(Context& ctx, Findings* found) {
  TestFiles t;
  std::string err;
  if (!t.key.open(ctx.data_path(kAnswerKeyFile), &err)) return found->add(kAnswerKeyFile, err);
  t.kolvo = count_entries(t.key);
  if (t.kolvo < 15)
    found->add(kAnswerKeyFile, std::to_string(t.kolvo) + " entries; a test needs at least 15");
  for (std::int64_t q = 1; q <= t.kolvo; ++q) {
    int c = t.key.read_at(q - 1);
    if (answer_digit(c) == '?')
      found->add(kAnswerKeyFile, "question " + std::to_string(q) + ", offset " +
                                     std::to_string(q - 1) + ": " +
                                     (c == kEof ? "end of file" : "byte " + hex_byte(c)) +
                                     " is not an answer code");
  }
  if (!t.bank.open(ctx.data_path(kQuestionBankFile), &err))
    return found->add(kQuestionBankFile, err);
  // The bank's raw bytes, question by question as the program counts them.
  std::int64_t size = t.bank.size(), texts = 1;
  for (std::int64_t k = 0; k < size;) {
    std::int64_t sep = t.bank.find(kSeparator, k);
    std::int64_t end = sep < 0 ? size : sep;
    for (std::int64_t z = t.bank.find(26, k); z >= 0 && z < end; z = t.bank.find(26, z + 1))
      found->add(kQuestionBankFile, "question " + std::to_string(texts) + ", offset " +
                                        std::to_string(z) + ": a byte 26, read as end of file");
    if (sep < 0) break;
    if (sep == 0)
      found->add(kQuestionBankFile,
                 "offset 0: a separator at the very start is not counted; the text after it "
                 "belongs to no question");
    else if (t.bank.byte_at(sep - 1) == 13)
      found->add(kQuestionBankFile, "question " + std::to_string(texts) + ", offset " +
                                        std::to_string(sep - 1) +
                                        ": a 13 just before a separator makes it count twice");
    if (sep > 0) ++texts;
    k = sep + 1;
  }
  if (!build_positions(t.bank, t.kolvo, &t.position))
    found->add(kQuestionBankFile, "fewer texts than the key's " + std::to_string(t.kolvo) +
                                      " entries; the program reports a database error");
  check_encoding(ctx, t.bank, found);
}

void check_password_file(Context& ctx, Findings* found) {
  std::string bytes, err;
  if (!read_whole(ctx.data_path(kPasswordFile), &bytes, &err))
    return found->add(kPasswordFile, err + "; no student can log in until user-password sets it");
  Password pas = read_password(ctx.data_path(kPasswordFile));
  if (!storable(pas) || password_file_bytes(pas) != bytes)
    found->add(kPasswordFile, "not the layout the program writes (" + std::to_string(bytes.size()) +
                                  " bytes); set the password again with user-password");
}

void check_settings(Context& ctx, Findings* found) {
  std::string text, err;
  const std::string& path = ctx.settings_path;
  if (!read_whole(path, &text, &err))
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
  for (char c : first) {
    if (c == '\r' || c == 26 || c == '\n' || c == '\0') {
      error(
          "a password cannot hold Enter, Ctrl-Z or a zero byte: the password file "
          "could not hand it back");
      return false;
    }
  }
  *out = first;
  explicit_bzero(first.data(), first.size());
  return true;
}

int cmd_user_password(Context& ctx) {
  std::string entry;
  if (!read_password_twice(ctx, "user", &entry)) return 1;
  Password pas{};
  for (int i = 1; i <= kPasswordLength; ++i)
    pas[i] = static_cast<unsigned char>(entry[static_cast<size_t>(i - 1)]);
  explicit_bzero(entry.data(), entry.size());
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
  TextFile f;
  if (f.open(ctx.settings_path, &err)) text = f.bytes(0, f.size());
  f.close();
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
