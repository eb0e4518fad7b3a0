// quizgate-admin's command line: the options every command shares, each command's own, and
// what a command uses to report. A command is a Command beside its handler; the tool's
// table lists them (see admin.cc).
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quizgate {

constexpr char kProgram[] = "quizgate-admin";

// A value an option gives the argument after it on the command line, args[before]; before
// is args.size() when no argument follows.
struct PlacedValue {
  size_t before = 0;
  std::string value;
};

// What the command line says to a command.
struct Context {
  std::string dir = ".";      // --dir: the data directory
  std::string settings_path;  // the settings file
  std::vector<std::string> args;
  std::string code_page;  // --code-page, else the lab's own file's, else the settings file's;
                          // empty for none and for UTF-8
  bool code_page_given = false;  // whether --code-page named it
  bool utf8_bank = false;        // the code page named is UTF-8: the bank's texts hold the escape
                                 // of the byte 177 (question_bank.h)
  bool quiet = false;            // -q: no confirmations
  bool review = false;           // show --review
  bool shuffle = false, keep_order = false;
  bool spread = false, strict = false, cut_to_four = false, list_passed_over = false;  // build
  std::string true_false;               // build --true-false, else the lab's, else the settings'
  std::string language;                 // the language of the student's screens (the lab's, else
                                        // the settings'), or empty
  std::vector<PlacedValue> categories;  // build --category: those of the source after it
  std::vector<PlacedValue> source_encodings;  // --source-encoding: of the source after it
  bool list_categories = false;               // build --categories
  std::string format = "aiken";               // export --format
  std::string build, since, until;            // results: which attempts
  bool csv = false, attempts = false, questions = false, all_attempts = false;  // results
  std::string count, grade, user_map, html;  // results: the choice, the gradebook, the page
  std::string record;  // results: a record to read in place of the lab's (an old term's)
  bool late = false;   // results: take late finishes in

  std::string data_path(const char* name) const { return dir + "/" + name; }
};

// A long option of a command: --NAME VALUE (or --NAME=VALUE) when value or placed is set,
// else the flag --NAME.
struct Option {
  const char* name;                       // without the dashes
  std::string Context::*value = nullptr;  // where the value goes
  bool Context::*flag = nullptr;          // what the flag sets
  // Where a value for the argument after it goes, each in turn.
  std::vector<PlacedValue> Context::*placed = nullptr;
};

inline constexpr Option kCodePageOption{"code-page", &Context::code_page};
// The options of a command whose only one is --code-page.
inline constexpr Option kCodePageOptions[] = {kCodePageOption};

// A command, with everything its help says and what it needs before it runs.
struct Command {
  const char* name;
  const char* args;  // what follows the name in the usage line
  int min_args, max_args;
  std::span<const Option> options;  // besides -q and --help, which every command takes
  const char* usage;                // its options as the usage line shows them
  const char* summary;              // one line for the list of commands
  const char* help;                 // what it does, its options and an example
  int (*run)(Context&);
  bool needs_dir = true;  // --dir must name a directory that exists
  // Whether the arguments make sense beyond their count; nullptr: any do.
  bool (*arguments_fit)(const Context&) = nullptr;
};

// Runs the command line (argv[0] excluded) with the tool's commands against the settings
// file at settings_path, overlaid by the lab's own in --dir (lab_settings.h). Returns the exit
// status: the command's, or 2 on misuse.
int run_command_line(int argc, char** argv, const std::string& settings_path,
                     std::span<const Command* const> commands);

// "quizgate-admin: message" on standard error.
void error(const std::string& message);

// "FILE:LINE: message", or "FILE: message" when line is 0 (the whole file).
void error_at(const std::string& file, int line, const std::string& message);

// What a command wrote, in one line: on standard output at a terminal, else on standard
// error, so that what a script reads stays clean; nothing with -q.
void confirm(const Context& ctx, const std::string& message);

// Text to standard output as it is, zero bytes included; a failure shows when the command
// ends and the output is flushed.
void out(std::string_view text);

}  // namespace quizgate
