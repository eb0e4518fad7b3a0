// The commands of quizgate-admin, each defined beside its handler; admin.cc lists them.
#pragma once

#include "command_line.h"

namespace quizgate {

extern const Command kInitCommand;                // lab_commands.cc
extern const Command kBuildCommand;               // build_command.cc
extern const Command kCheckCommand;               // lab_commands.cc
extern const Command kListCommand;                // bank_commands.cc
extern const Command kShowCommand;                // bank_commands.cc
extern const Command kExportCommand;              // bank_commands.cc
extern const Command kUserPasswordCommand;        // password_commands.cc
extern const Command kInstructorPasswordCommand;  // password_commands.cc
extern const Command kRecordCommand;              // record_commands.cc
extern const Command kResultsCommand;             // record_commands.cc
extern const Command kSettingsCommand;            // settings_command.cc

// Whether the options leave the options' order one way: not both --shuffle and
// --keep-order, which build and show take.
bool one_option_order(const Context& ctx);  // build_command.cc

}  // namespace quizgate
