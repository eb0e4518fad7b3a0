// quizgate-admin check: everything in a lab and in the settings file that would make a
// test go otherwise than meant, each finding with its file. This is the one place that
// runs the check, in its order; its parts are the key's and the bank's bytes
// (data_file_checks.h), the test as its students meet it (inspection.h), and the modes
// and owners of the lab and of the settings file (lab_audit.h).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "settings.h"

namespace quizgate {

struct LabCheck {
  std::vector<Finding> findings;  // in the order check reports them
  // "N questions; right answers A 25%, B 25%, C 25%, D 25%"; empty when the test cannot
  // be read.
  std::string summary;
  // How quizgate seeds each start's draw, by the settings file, as a phrase.
  std::string draw;
};

// The locale the students' logins get, as pam_env and systemd read it from files (lines
// NAME=VALUE, the value perhaps quoted), a later file's values over an earlier's: LC_ALL, else
// LC_CTYPE, else LANG. name is the variable, file the file that set it; all empty when none.
struct LoginLocale {
  std::string name, value, file;
};
LoginLocale login_locale(const std::vector<std::string>& files);

// The encoding quizgate takes a terminal in locale to have (terminal_codeset's rule): UTF-8
// for an empty name, C, POSIX, a locale not generated, or one whose codeset is ASCII.
std::string terminal_codeset_of(const std::string& locale);

// Where the terminals of logins in the locale files cannot show the letters of the bank
// bytes (in code_page, empty for none: bytes as they are, UTF-8), the finding that says so.
std::vector<Finding> login_terminal_findings(std::string_view bytes, const std::string& code_page,
                                             const std::vector<std::string>& files);

// The phrase check gives of a draw.
std::string draw_phrase(Draw draw);

// Checks the lab dir as quizgate would read it: an interrupted build, the key and the bank
// (their bytes, their encoding, the screens, repeated questions and the key's spread), the
// password file, and the settings file at settings_path. code_page is the bank's, empty for
// none; utf8_bank tells a UTF-8 bank, whose texts hold the escape of the byte 177. With
// quizgate's group (an installed, setgid quizgate), also the modes, owners and groups of the
// lab and of the settings file.
LabCheck check_lab(const std::string& dir, const std::string& settings_path,
                   const std::string& code_page, std::optional<gid_t> group,
                   bool utf8_bank = false);

}  // namespace quizgate
