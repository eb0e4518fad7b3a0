#include "admin.h"

#include "command_line.h"
#include "commands.h"

namespace quizgate {
namespace {

// The commands in the order the help lists them.
const Command* const kCommands[] = {
    &kInitCommand,   &kBuildCommand,   &kCheckCommand,        &kListCommand,
    &kShowCommand,   &kExportCommand,  &kUserPasswordCommand, &kInstructorPasswordCommand,
    &kRecordCommand, &kResultsCommand, &kSettingsCommand,
};

}  // namespace

int admin_main(int argc, char** argv, const std::string& settings_path) {
  return run_command_line(argc, argv, settings_path, kCommands);
}

}  // namespace quizgate
