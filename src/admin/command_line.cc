#include "command_line.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "lab_settings.h"
#include "settings.h"
#include "text.h"

#ifndef QUIZGATE_VERSION
#define QUIZGATE_VERSION "unknown"
#endif

namespace quizgate {
namespace {

// The values getopt_long gives the options that have no letter: the tool's own, and a
// command's (kFirstOption + its index).
enum { kDirOption = 256, kVersionOption, kFirstOption };

const Command* find_command(std::span<const Command* const> commands, std::string_view name) {
  for (const Command* c : commands)
    if (name == c->name) return c;
  return nullptr;
}

// The command's usage; its options go on a line of their own when one line would not fit
// an 80-column screen.
std::string usage_line(const Command& c) {
  std::string line = std::string("usage: ") + kProgram + " [--dir DIR] " + c.name;
  if (*c.args) line.append(" ").append(c.args);
  if (*c.usage) {
    bool fits = line.size() + 1 + std::strlen(c.usage) < 80;
    line.append(fits ? " " : "\n         ").append(c.usage);
  }
  return line;
}

void usage(std::FILE* to, std::span<const Command* const> commands) {
  std::fprintf(to,
               "usage: %s [--dir DIR] COMMAND [OPTIONS] [ARGS]\n"
               "Makes, checks and exports a test's data files, and sets the passwords.\n\n"
               "commands:\n",
               kProgram);
  for (const Command* c : commands) {
    std::string line = std::string(c->name) + (*c->args ? " " : "") + c->args;
    std::fprintf(to, "  %-20s %s\n", line.c_str(), c->summary);
  }
  std::fprintf(to, "  %-20s %s\n", "help [COMMAND]", "show the help of a command");
  std::fprintf(to,
               "\noptions:\n"
               "  --dir DIR   the test's directory (default: the current one)\n"
               "  -q          say nothing when a command succeeds\n"
               "  --help      show this help\n"
               "  --version   show the version\n\n"
               "'%s help COMMAND' shows a command's options and an example.\n",
               kProgram);
}

int finish_output(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error(std::string("cannot write the output: ") + std::strerror(errno));
    return 1;
  }
  return status;
}

int command_help(const Command& c) {
  std::printf("%s\n\n%s", usage_line(c).c_str(), c.help);
  return finish_output(0);
}

// What getopt_long refused (result '?', or ':' for a missing value), as a message. optopt
// is the refused option's value, or 0 for a long option it does not know, which is then
// the word argv[optind - 1]. A value among letters (the letters of optstring, which take
// no value) was refused in its long form, as in --quiet=yes.
std::string refused(int result, char** argv, const option* longs, std::string_view letters) {
  const option* named = nullptr;
  for (const option* o = longs; o->name != nullptr; ++o)
    if (optopt != 0 && o->val == optopt) named = o;
  if (result == ':' && named != nullptr)
    return "--" + std::string(named->name) +
           (named->val == kDirOption ? " needs a DIR" : " needs a NAME");
  std::string word = argv[optind - 1];
  bool letter = optopt != 0 && optopt < 256 &&
                letters.find(static_cast<char>(optopt)) == std::string_view::npos;
  if (letter) return "unknown option -" + std::string(1, static_cast<char>(optopt));
  if (named != nullptr && named->has_arg == no_argument)
    return "--" + std::string(named->name) + " takes no value";
  return "unknown option " + word.substr(0, word.find('='));
}

// The placeholder of an option's value as a command's usage writes it ("--code-page NAME"
// gives NAME), or empty where the usage does not name it.
std::string value_word(const Command& c, std::string_view option) {
  std::string_view usage = c.usage;
  std::string tag = "--" + std::string(option) + " ";
  size_t at = usage.find(tag);
  if (at == std::string_view::npos) return "";
  usage.remove_prefix(at + tag.size());
  return std::string(usage.substr(0, usage.find_first_of(" ]|")));
}

// For an option the tool does not take before the command, word (as "--code-page" or
// "--code-page=CP866"), the message that says where it goes when some command takes it,
// with an example of the first and the names of all that take it; else empty.
std::string misplaced(std::string_view word, std::span<const Command* const> commands) {
  if (!word.starts_with("--")) return "";
  std::string_view name = word.substr(2, word.find('=') - 2);
  std::string first, takers, value;
  bool takes_value = false;
  int count = 0;
  for (const Command* c : commands)
    for (const Option& o : c->options) {
      if (name != o.name) continue;
      if (first.empty()) first = c->name;
      if (value.empty()) value = value_word(*c, name);
      takes_value = o.value != nullptr;
      takers += (takers.empty() ? "" : ", ") + std::string(c->name);
      ++count;
    }
  if (count == 0) return "";
  if (takes_value) value = " " + (value.empty() ? std::string("VALUE") : value);
  return "--" + std::string(name) + " goes after the command, as in: " + kProgram + " " + first +
         " --" + std::string(name) + (takes_value ? value : "") + " (" +
         (count == 1 ? "only " + takers + " takes it" : takers + " take it") + ")";
}

// Takes the command's options from argv (argv[0] is the command's name) into ctx and the
// rest into ctx->args. Returns -1 when the command is to run, else the exit status.
int take_command_options(const Command& c, int argc, char** argv, Context* ctx) {
  std::vector<option> longs;
  for (size_t k = 0; k < c.options.size(); ++k)
    longs.push_back({c.options[k].name,
                     c.options[k].value || c.options[k].placed ? required_argument : no_argument,
                     nullptr, kFirstOption + static_cast<int>(k)});
  longs.push_back({"quiet", no_argument, nullptr, 'q'});
  longs.push_back({"help", no_argument, nullptr, 'h'});
  longs.push_back({});
  optind = 0;  // a fresh scan, for a command line of its own
  opterr = 0;
  // The arguments come in their order ("-"), so that an option can belong to the one after it.
  for (int o; (o = getopt_long(argc, argv, "-:qh", longs.data(), nullptr)) != -1;) {
    if (o == 'h') return command_help(c);
    if (o == 1) {
      ctx->args.emplace_back(optarg);
    } else if (o == 'q') {
      ctx->quiet = true;
    } else if (o >= kFirstOption) {
      const Option& opt = c.options[static_cast<size_t>(o - kFirstOption)];
      if (opt.value != nullptr) ctx->*opt.value = optarg;
      if (opt.flag != nullptr) ctx->*opt.flag = true;
      if (opt.placed != nullptr) (ctx->*opt.placed).push_back({ctx->args.size(), optarg});
    } else {
      error(refused(o, argv, longs.data(), "qh"));
      std::fprintf(stderr, "%s\n", usage_line(c).c_str());
      return 2;
    }
  }
  ctx->args.insert(ctx->args.end(), argv + optind, argv + argc);  // those after "--"
  return -1;
}

}  // namespace

// A message names files, questions, categories and logins as they stand: shown() keeps any
// of them from reaching the terminal as a command, and no zero byte cuts the line short.
void error(const std::string& message) {
  std::string line = std::string(kProgram) + ": " + shown(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void error_at(const std::string& file, int line, const std::string& message) {
  std::string where = file;
  if (line > 0) where.append(":").append(std::to_string(line));
  error(where.append(": ").append(message));
}

void confirm(const Context& ctx, const std::string& message) {
  if (ctx.quiet) return;
  std::FILE* to = isatty(STDOUT_FILENO) ? stdout : stderr;
  std::string line = shown(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), to);
}

void out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

namespace {

// The defaults the lab's settings give the commands' options where the command line gave
// none: the settings file's, overlaid by the lab's own.
void take_settings(const std::string& path, Context* ctx) {
  Settings settings = effective_settings(path, ctx->dir);
  ctx->code_page_given = !ctx->code_page.empty();
  if (ctx->code_page.empty()) ctx->code_page = settings.code_page;
  // UTF-8 is no single-byte code page: the commands read and write such a bank without one,
  // and only its texts' escape of the byte 177 tells it from a bank of bytes as they are.
  ctx->utf8_bank = is_utf8_name(ctx->code_page);
  if (ctx->utf8_bank) ctx->code_page.clear();
  if (ctx->true_false.empty()) ctx->true_false = settings.true_false;
  ctx->language = settings.language;
}

// Takes the tool's own options, up to the command's name, from argv (argv[0] is the
// program's name) into ctx. Returns -1 when the command line goes on, else the exit status.
int take_tool_options(int argc, char** argv, std::span<const Command* const> commands,
                      Context* ctx) {
  const option tool_options[] = {{"dir", required_argument, nullptr, kDirOption},
                                 {"quiet", no_argument, nullptr, 'q'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, kVersionOption},
                                 {}};
  optind = 0;
  opterr = 0;
  for (int o; (o = getopt_long(argc, argv, "+:qh", tool_options, nullptr)) != -1;) {
    if (o == 'h') {
      usage(stdout, commands);
      return finish_output(0);
    }
    if (o == kVersionOption) {
      std::printf("%s %s\n", kProgram, QUIZGATE_VERSION);
      return finish_output(0);
    }
    if (o == 'q') {
      ctx->quiet = true;
    } else if (o == kDirOption) {
      ctx->dir = optarg;
    } else {
      // A command's option given before the command is told where it goes; the list of
      // commands would only push that line off the screen.
      std::string where = o == '?' && optopt == 0 ? misplaced(argv[optind - 1], commands) : "";
      error(where.empty() ? refused(o, argv, tool_options, "qh") : where);
      if (where.empty()) usage(stderr, commands);
      return 2;
    }
  }
  return -1;
}

}  // namespace

int run_command_line(int argc, char** argv, const std::string& settings_path,
                     std::span<const Command* const> commands) {
  Context ctx;
  ctx.settings_path = settings_path;
  // getopt_long reads argv[0] as the program's name, and reorders the rest.
  std::string program = kProgram;
  std::vector<char*> words{program.data()};
  words.insert(words.end(), argv, argv + argc);
  words.push_back(nullptr);
  int count = argc + 1;
  char** all = words.data();

  if (int status = take_tool_options(count, all, commands, &ctx); status >= 0) return status;
  int i = optind;
  if (i >= count) {
    usage(stderr, commands);
    return 2;
  }
  std::string_view name = all[i];
  if (name == "help") {
    if (i + 1 >= count) {
      usage(stdout, commands);
      return finish_output(0);
    }
    const Command* c = find_command(commands, all[i + 1]);
    if (c == nullptr || i + 2 < count) {
      error(c == nullptr ? "unknown command '" + std::string(all[i + 1]) + "'"
                         : "help takes one command");
      std::fprintf(stderr, "usage: %s help [COMMAND]\n", kProgram);
      return 2;
    }
    return command_help(*c);
  }
  const Command* c = find_command(commands, name);
  if (c == nullptr) {
    error("unknown command '" + std::string(name) + "'");
    usage(stderr, commands);
    return 2;
  }
  if (int status = take_command_options(*c, count - i, all + i, &ctx); status >= 0) return status;
  take_settings(settings_path, &ctx);
  int n = static_cast<int>(ctx.args.size());
  if (n < c->min_args || n > c->max_args ||
      (c->arguments_fit != nullptr && !c->arguments_fit(ctx))) {
    std::fprintf(stderr, "%s\n", usage_line(*c).c_str());
    return 2;
  }
  struct stat st {};
  if (c->needs_dir && stat(ctx.dir.c_str(), &st) != 0) {
    error(ctx.dir + ": " + std::strerror(errno));
    return 2;
  }
  if (c->needs_dir && !S_ISDIR(st.st_mode)) {
    error(ctx.dir + ": not a directory");
    return 2;
  }
  try {
    return finish_output(c->run(ctx));
  } catch (const std::bad_alloc&) {
    // A source read whole (GIFT, Moodle XML) can be larger than memory. Every write of a
    // data file is made whole or not at all, so what was there stays.
    error("out of memory; no file was changed");
    return 1;
  }
}

}  // namespace quizgate
