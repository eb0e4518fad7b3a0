// Where a report for the instructor alone goes: the class's results and the test's answers
// reach a file only where no one else may read them.
#pragma once

#include <sys/types.h>

#include <string>

#include "command_line.h"

namespace quizgate {

// The name standard output is open on, for messages: "standard output (PATH)" where the
// system tells the path, else "standard output".
std::string standard_output_name();

// Checks standard output before a report for the instructor alone is written to it, as
// keep_output_private does: a refusal is reported, a file made private is confirmed. False
// when nothing may be written there (the command's exit status is then 1).
bool private_standard_output(const Context& ctx);

// Who may read a file of mode, in a confirmation's words: "for you alone to read (mode
// 0600)" where no one else may.
std::string readers_of(mode_t mode);

}  // namespace quizgate
