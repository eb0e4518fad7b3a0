// What quizgate-admin writes into the settings file: the instructor password's hash, and a
// setting changed with every other line kept; and the writing of the file itself.
#pragma once

#include <string>
#include <string_view>

namespace quizgate {

// A fresh yescrypt hash of password; empty, with err set, when it cannot be made.
std::string hash_password(std::string_view password, std::string* err);

// text with the setting name set to value: the first line that sets name is rewritten and
// later ones removed; a setting not yet present is appended. Every other line stays.
std::string with_setting(std::string_view text, std::string_view name, std::string_view value);

// text without the lines that set name. Every other line stays.
std::string without_setting(std::string_view text, std::string_view name);

// Writes the settings file at path (and the directories leading to it). With a program
// group it gets mode 0640 and that group, whatever the umask; its owner is the caller (root,
// for an installed one). Without one it is written as replace_file does.
bool write_settings_file(const std::string& path, std::string_view text, std::string* err);

}  // namespace quizgate
