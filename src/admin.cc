#include "admin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "console.h"
#include "password_file.h"
#include "settings.h"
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

  std::string data_path(const char* name) const { return dir + "/" + name; }
};

void error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// Two entries of a six-byte password, typed without echo on a terminal, or two lines of
// standard input. False, with the reason reported, when they cannot be used.
bool read_password_twice(const char* what, std::string* out) {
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
  if (!read_password_twice("user", &entry)) return 1;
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
  if (!read_password_twice("instructor", &entry)) return 1;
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
    {"user-password", "", 0, 0, "set the user password that opens the test (system.cfg)",
     cmd_user_password},
    {"instructor-password", "", 0, 0,
     "set the instructor password (its hash, in the settings file)", cmd_instructor_password},
};

void usage(std::FILE* out) {
  std::fprintf(out, "usage: %s [--dir DIR] COMMAND [ARGS]\n", kProgram);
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
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    for (; i < argc; ++i) ctx.args.emplace_back(argv[i]);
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
