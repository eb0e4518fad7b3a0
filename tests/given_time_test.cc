// The times given to results' --since and --until: local unless a zone is written, through
// the changes of daylight saving time of two zones.
#include "given_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "attempt_record.h"

namespace quizgate {
namespace {

// The machine's zone set to one for a test, and put back after it.
class Zone {
 public:
  explicit Zone(const char* name) {
    const char* was = std::getenv("TZ");
    had_ = was != nullptr;
    if (had_) was_ = was;
    setenv("TZ", name, 1);
    tzset();
  }
  ~Zone() {
    if (had_)
      setenv("TZ", was_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

 private:
  bool had_ = false;
  std::string was_;
};

TEST(GivenTime, LocalUnlessAZoneIsWritten) {
  struct Case {
    const char* zone;
    const char* text;
    bool end_of_day;
    const char* utc;  // the instant, as the record writes it; nullptr for a refusal
  };
  const Case cases[] = {
      // Winter and summer in Madrid, and a date alone as the start or the end of its day.
      {"Europe/Madrid", "2026-12-24T09:00", false, "2026-12-24T08:00:00Z"},
      {"Europe/Madrid", "2027-06-01 09:00:30", false, "2027-06-01T07:00:30Z"},
      {"Europe/Madrid", "2026-12-24", false, "2026-12-23T23:00:00Z"},
      {"Europe/Madrid", "2026-12-24", true, "2026-12-24T23:00:00Z"},
      // The clocks go from 02:00 to 03:00: a skipped time is read with the winter offset.
      {"Europe/Madrid", "2027-03-28T01:59", false, "2027-03-28T00:59:00Z"},
      {"Europe/Madrid", "2027-03-28T02:30", false, "2027-03-28T01:30:00Z"},
      {"Europe/Madrid", "2027-03-28T03:00", false, "2027-03-28T01:00:00Z"},
      // They go from 03:00 back to 02:00: 02:30 is shown twice, and the first is taken.
      {"Europe/Madrid", "2027-10-31T02:30", false, "2027-10-31T00:30:00Z"},
      {"Europe/Madrid", "2027-10-31T03:00", false, "2027-10-31T02:00:00Z"},
      // New York, on the nights its clocks change, a date alone across the change.
      {"America/New_York", "2027-03-14T02:30", false, "2027-03-14T07:30:00Z"},
      {"America/New_York", "2027-11-07T01:30", false, "2027-11-07T05:30:00Z"},
      {"America/New_York", "2027-03-14", true, "2027-03-15T04:00:00Z"},
      {"UTC", "2026-12-24T09:00", false, "2026-12-24T09:00:00Z"},
      // A zone written is taken as written, whatever the machine's.
      {"Europe/Madrid", "2026-12-24T09:00Z", false, "2026-12-24T09:00:00Z"},
      {"Europe/Madrid", "2026-12-24T09:00+01:00", false, "2026-12-24T08:00:00Z"},
      {"UTC", "2026-12-24T09:00-0500", false, "2026-12-24T14:00:00Z"},
      {"UTC", "2026-12-24 09:00:10+05:30", false, "2026-12-24T03:30:10Z"},
      {"UTC", "2026-12-24+01", true, "2026-12-24T23:00:00Z"},
      {"UTC", "2026-12-24T09:00+1", false, nullptr},
      {"UTC", "2026-12-24T09:00+01:0", false, nullptr},
      {"UTC", "2026-12-24T09:00+24:00", false, nullptr},
      {"UTC", "2026-12-24T09:00+01:00Z", false, nullptr},
      {"UTC", "2026-12-24T25:00", false, nullptr},
      {"UTC", "24/12/2026", false, nullptr},
      {"UTC", "", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    Zone zone(c.zone);
    std::int64_t seconds = 0;
    bool parsed = parse_given_time(c.text, c.end_of_day, &seconds);
    ASSERT_EQ(parsed, c.utc != nullptr);
    if (parsed) {
      EXPECT_EQ(utc_time(seconds), c.utc);
    }
  }
}

}  // namespace
}  // namespace quizgate
