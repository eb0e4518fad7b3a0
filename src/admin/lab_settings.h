// A lab's own settings file (settings.h) as quizgate-admin reads and writes it: the settings
// a lab's commands take, where each comes from, and the code page a build records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings.h"

namespace quizgate {

// The value the last line of text that sets name gives it; false when none sets it.
bool value_in(std::string_view text, std::string_view name, std::string* value);

// The path of the lab's own settings file in dir.
std::string lab_settings_path(const std::string& dir);

// The text of dir's own settings file as quizgate takes it (read_lab_settings_at); empty
// when there is none or quizgate would pass it over. *passed_over, when not null, tells a
// file that is there but not taken.
std::string lab_settings_text(const std::string& dir, bool* passed_over = nullptr);

// The settings a lab in dir runs with: the settings file at settings_path, then the lab's own.
Settings effective_settings(const std::string& settings_path, const std::string& dir);

// Whether the bank in dir holds a byte above 127 other than the separator, so that the code
// page it is read in matters.
bool bank_has_high_bytes(const std::string& dir);

// The offset in bytes, a bank's, of the first byte of a text (the bytes between two
// separators) that is not valid UTF-8, once a UTF-8 bank's escape of the byte 177 is undone
// where utf8 is set; -1 when every text is valid.
std::int64_t first_invalid_in_bank(std::string_view bytes, bool utf8);

// Records code_page, the code page a build wrote the bank of dir in, in the lab's own file,
// unless that names it already (UTF-8 by any of its names) or code_page is empty; *before gets the
// file's text as it was when it was changed, for a build that fails to put back. False, with err
// set, when the file cannot be written.
bool record_code_page(const std::string& dir, const std::string& code_page,
                      std::optional<std::string>* before, std::string* err);

}  // namespace quizgate
