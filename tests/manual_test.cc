// quizgate-admin's manual page against the commands themselves: every command has its
// entry, every option that a command takes has a tagged paragraph of its own under that
// entry, and every option that the entry or the command's help names is one it takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "harness.h"
#include "terminal.h"

namespace quizgate {
namespace {

// Every command of the tool. A command missing here fails EveryCommandHasAnEntry, which
// names it: add it here, and its entry to man/quizgate-admin.1.
const Command* const kAllCommands[] = {
    &kInitCommand,   &kBuildCommand,   &kCheckCommand,        &kListCommand,
    &kShowCommand,   &kExportCommand,  &kUserPasswordCommand, &kInstructorPasswordCommand,
    &kRecordCommand, &kResultsCommand, &kSettingsCommand,
};

// The options of the tool itself, which any text may name.
const std::set<std::string> kToolOptions = {"dir", "quiet", "help", "version"};

// A command's entry in the manual: its tagged options (whether each takes a value) and
// every long option that its text names anywhere.
struct Entry {
  std::map<std::string, bool> tagged;
  std::set<std::string> named;
};

// The long options a text names, from "--NAME" (or roff's "\\-\\-NAME", given as plain).
// An option written after the name of a command other than self ("build --code-page") is
// that command's, and is left out.
std::vector<std::string> long_options(const std::string& text, const std::string& self) {
  static const std::regex kOption("(?:([a-z-]+)[ \"]+)?--([a-z][a-z-]*)");
  std::vector<std::string> names;
  for (std::sregex_iterator m(text.begin(), text.end(), kOption), end; m != end; ++m) {
    std::string before = (*m)[1];
    bool another_commands =
        before != self && std::any_of(std::begin(kAllCommands), std::end(kAllCommands),
                                      [&](const Command* c) { return before == c->name; });
    if (!another_commands) names.push_back((*m)[2]);
  }
  return names;
}

// A roff line with its escaped dashes plain.
std::string plain(std::string line) {
  for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
  return line;
}

// The first word after a line's macro: ".BI build \" SOURCE\"" gives "build".
std::string tag_word(const std::string& line) {
  std::istringstream words(line);
  std::string macro, word;
  words >> macro >> word;
  return word;
}

// The entries of the COMMANDS section, by command. An entry starts at a paragraph tag
// (.TP) outside any indented block (.RS to .RE); its options are the tags inside one.
std::map<std::string, Entry> manual_entries() {
  std::ifstream f(std::string(QUIZGATE_SOURCE_DIR) + "/man/quizgate-admin.1");
  std::map<std::string, Entry> entries;
  Entry* entry = nullptr;
  std::string command;
  bool in_commands = false, tag_next = false;
  int depth = 0;
  for (std::string raw; std::getline(f, raw);) {
    std::string line = plain(raw);
    if (line.rfind(".SH", 0) == 0) {
      in_commands = line == ".SH COMMANDS";
      entry = nullptr;
      continue;
    }
    if (!in_commands) continue;
    if (line == ".RS") ++depth;
    if (line == ".RE") --depth;
    if (tag_next && depth == 0) {
      command = tag_word(line);
      entry = &entries[command];
    }
    if (tag_next && depth == 1 && entry != nullptr) {
      // A value follows its option in italics: ".BI --count \" WHICH\"".
      bool value = line.rfind(".BI ", 0) == 0;
      for (const std::string& name : long_options(line, command)) entry->tagged[name] = value;
    }
    if (entry != nullptr)
      for (const std::string& name : long_options(line, command)) entry->named.insert(name);
    tag_next = line == ".TP";
  }
  EXPECT_GT(entries.size(), 0u) << "man/quizgate-admin.1 has no entry under COMMANDS";
  return entries;
}

const std::map<std::string, Entry>& entries() {
  static const std::map<std::string, Entry> kEntries = manual_entries();
  return kEntries;
}

// The commands that the tool's own help lists, "help" aside.
std::set<std::string> listed_commands() {
  int status = -1;
  std::istringstream help(
      harness::run(harness::shell_quote(QUIZGATE_ADMIN_BIN) + " --help", &status));
  EXPECT_EQ(status, 0);
  std::set<std::string> names;
  bool inside = false;
  for (std::string line; std::getline(help, line);) {
    if (line == "commands:") {
      inside = true;
    } else if (line.empty()) {
      inside = false;
    } else if (inside) {
      std::string name = tag_word("- " + line);
      if (name != "help") names.insert(name);
    }
  }
  return names;
}

TEST(Manual, EveryCommandHasAnEntry) {
  std::set<std::string> tested, documented;
  for (const Command* c : kAllCommands) tested.insert(c->name);
  for (const auto& [name, entry] : entries()) documented.insert(name);
  EXPECT_EQ(listed_commands(), tested) << "a command of quizgate-admin --help is missing from "
                                          "kAllCommands in tests/manual_test.cc, or the other "
                                          "way round";
  EXPECT_EQ(documented, tested) << "the commands of man/quizgate-admin.1 under COMMANDS";
}

using CommandOptions = ::testing::TestWithParam<const Command*>;

TEST_P(CommandOptions, OneEntryEachInTheManualAndTheHelp) {
  const Command& c = *GetParam();
  auto found = entries().find(c.name);
  ASSERT_NE(found, entries().end()) << "man/quizgate-admin.1 has no entry for " << c.name;
  const Entry& entry = found->second;
  std::map<std::string, bool> taken;
  for (const Option& o : c.options) taken[o.name] = o.value != nullptr || o.placed != nullptr;

  for (const auto& [name, value] : taken) {
    auto tag = entry.tagged.find(name);
    if (tag == entry.tagged.end()) {
      ADD_FAILURE() << "man/quizgate-admin.1: " << c.name << " has no tagged paragraph for --"
                    << name;
    } else if (tag->second != value) {
      ADD_FAILURE() << "man/quizgate-admin.1: " << c.name << " --" << name
                    << (value ? " takes a value, which its tag (.BI) must show"
                              : " takes no value; tag it .B or .BR");
    }
  }
  for (const auto& [name, value] : entry.tagged)
    EXPECT_TRUE(taken.count(name)) << "man/quizgate-admin.1 tags --" << name << " under " << c.name
                                   << ", which does not take it";
  std::set<std::string> in_help;
  for (const std::string& name : long_options(c.help, c.name)) in_help.insert(name);
  for (const auto& [name, value] : taken)
    EXPECT_TRUE(in_help.count(name)) << c.name << "'s help says nothing of --" << name;
  // What a text names, the command must take: a stale name misleads.
  const struct {
    const char* where;
    std::set<std::string> names;
  } texts[] = {
      {"the manual's entry", entry.named},
      {"the help", in_help},
      {"the usage",
       [&] {
         std::vector<std::string> v = long_options(c.usage, c.name);
         return std::set<std::string>(v.begin(), v.end());
       }()},
  };
  for (const auto& text : texts)
    for (const std::string& name : text.names)
      EXPECT_TRUE(taken.count(name) || kToolOptions.count(name))
          << text.where << " of " << c.name << " names --" << name << ", which it does not take";
}

INSTANTIATE_TEST_SUITE_P(Manual, CommandOptions, ::testing::ValuesIn(kAllCommands),
                         [](const ::testing::TestParamInfo<const Command*>& info) {
                           return harness::test_name(info.param->name);
                         });

}  // namespace
}  // namespace quizgate
