// The times an instructor gives the results' options: the machine's local time unless a
// zone is written, so that a class's times are typed as the clock on the wall shows them.
#pragma once

#include <cstdint>
#include <string_view>

namespace quizgate {

// The seconds since 1970 of a time written as parse_utc_time takes it (YYYY-MM-DD,
// YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS, a blank for the T), then a zone: Z for UTC, an
// offset from UTC (+01:00, -0500, +01), or none for the machine's local time (as date
// shows it, TZ honoured). With end_of_day a date alone stands for the start of the next
// day. A local time the clocks skip when they go forward is read with the offset before
// the change (02:30 on a night that goes from 02:00 to 03:00 is 03:30), and one they show
// twice when they go back is the first of the two. in_utc, where given, says whether the
// text wrote Z. False when text is none of these.
bool parse_given_time(std::string_view text, bool end_of_day, std::int64_t* seconds,
                      bool* in_utc = nullptr);

}  // namespace quizgate
