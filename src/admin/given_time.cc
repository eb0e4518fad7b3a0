#include "given_time.h"

#include <time.h>

#include <optional>

#include "attempt_record.h"

namespace quizgate {
namespace {

bool digits(std::string_view text, size_t at, int* value) {
  if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' ||
      text[at + 1] > '9')
    return false;
  *value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  return true;
}

// The seconds east of UTC of an offset written +HH, +HHMM or +HH:MM (or with a minus).
bool parse_offset(std::string_view text, std::int64_t* seconds) {
  int h = 0, m = 0;
  if (text.empty() || (text[0] != '+' && text[0] != '-') || !digits(text, 1, &h)) return false;
  if (text.size() == 6 && (text[3] != ':' || !digits(text, 4, &m))) return false;
  if (text.size() == 5 && !digits(text, 3, &m)) return false;
  if ((text.size() != 3 && text.size() != 5 && text.size() != 6) || h > 23 || m > 59) return false;
  *seconds = (text[0] == '-' ? -1 : 1) * (h * 3600 + m * 60);
  return true;
}

// The local time whose clock shows wall (seconds since 1970 as if the clock were UTC's).
std::optional<std::int64_t> from_local(std::int64_t wall) {
  time_t w = static_cast<time_t>(wall);
  struct tm shown {};
  if (gmtime_r(&w, &shown) == nullptr) return std::nullopt;
  // mktime picks one of a time shown twice as it likes: each reading is tried, and the
  // earliest whose clock shows wall again is taken.
  std::optional<std::int64_t> best;
  for (int dst : {0, 1}) {
    struct tm t = shown;
    t.tm_isdst = dst;
    time_t at = mktime(&t);
    struct tm back {};
    if (localtime_r(&at, &back) == nullptr || timegm(&back) != w) continue;
    if (!best || at < *best) best = at;
  }
  if (best) return best;
  // No reading shows it: the clocks skipped it, and mktime reads it with the offset before.
  struct tm t = shown;
  t.tm_isdst = -1;
  time_t at = mktime(&t);
  if (at == static_cast<time_t>(-1)) return std::nullopt;
  return at;
}

}  // namespace

bool parse_given_time(std::string_view text, bool end_of_day, std::int64_t* seconds, bool* in_utc) {
  bool utc = !text.empty() && text.back() == 'Z';
  if (in_utc != nullptr) *in_utc = utc;
  if (utc) return parse_utc_time(text, end_of_day, seconds);
  // The date's own dashes end at its tenth character; a sign after it starts an offset.
  size_t sign = text.size() > 10 ? text.find_first_of("+-", 10) : std::string_view::npos;
  std::int64_t wall = 0, offset = 0;
  if (!parse_utc_time(text.substr(0, sign), end_of_day, &wall)) return false;
  if (sign != std::string_view::npos) {
    if (!parse_offset(text.substr(sign), &offset)) return false;
    *seconds = wall - offset;
    return true;
  }
  std::optional<std::int64_t> local = from_local(wall);
  if (!local) return false;
  *seconds = *local;
  return true;
}

}  // namespace quizgate
