#include "password_file.h"

#include <gtest/gtest.h>

#include "terminal.h"
#include "textfile.h"

namespace quizgate {
namespace {

using harness::TempDir;

TEST(PasswordFile, RoundTripsSixCharacters) {
  for (const char* six :
       {"abc123", "ZZZZZZ", "000000", "Aa9zZ0", "!@#$%^", "\xff\x01\xb1\x80\x7f "}) {
    SCOPED_TRACE(six);
    TempDir dir;
    std::string err;
    ASSERT_TRUE(write_password(dir.file("system.cfg"), password_from(six), &err)) << err;
    EXPECT_EQ(dir.read("system.cfg").size(), 240u);
    EXPECT_EQ(read_password(dir.file("system.cfg")), password_from(six));
  }
}

TEST(PasswordFile, FilesDifferOnlyAtTheSixPositions) {
  std::string a = password_file_bytes(password_from("aaaaaa"));
  std::string b = password_file_bytes(password_from("bbbbbb"));
  ASSERT_EQ(a.size(), 240u);
  ASSERT_EQ(b.size(), 240u);
  std::vector<std::int64_t> differ;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) differ.push_back(static_cast<std::int64_t>(i));
  // Where an old lab's files hold the password: the first at 17, then every 37th.
  EXPECT_EQ(differ, (std::vector<std::int64_t>{17, 54, 91, 128, 165, 202}));
}

TEST(PasswordFile, LineFeedIsWrittenAsAPairAndShiftsTheRest) {
  Password p = password_from("ab\ncde");
  std::string bytes = password_file_bytes(p);
  EXPECT_EQ(bytes.size(), 241u);
  EXPECT_EQ(bytes.substr(static_cast<size_t>(password_position(3)), 2), "\r\n");
  EXPECT_FALSE(storable(p));
}

TEST(PasswordFile, CarriageReturnCanNeverBeReadBack) {
  TempDir dir;
  Password p = password_from("ab\rcde");
  std::string err;
  ASSERT_TRUE(write_password(dir.file("system.cfg"), p, &err));
  EXPECT_EQ(dir.read("system.cfg").size(), 240u);
  EXPECT_NE(read_password(dir.file("system.cfg"))[3], '\r');
  EXPECT_FALSE(storable(p));
}

TEST(PasswordFile, StorableCharacters) {
  EXPECT_TRUE(storable(password_from("abc123")));
  EXPECT_TRUE(storable(password_from("\xff\xff\xff\xff\xff\xff")));
  EXPECT_FALSE(
      storable(password_from("abc\x1a"
                             "23")));
  EXPECT_FALSE(storable(password_from("\nbc123")));
}

// What check takes for a file as quizgate writes it: the cover text whole, a password the
// file can hand back, 240 bytes.
TEST(PasswordFile, AsWrittenIsTheWritersOwnFile) {
  const std::string good = password_file_bytes(password_from("abc123"));
  auto with = [&](std::int64_t at, char c) {
    std::string s = good;
    s[static_cast<size_t>(at)] = c;
    return s;
  };
  const struct {
    const char* name;
    std::string bytes;
    bool as_written;
  } cases[] = {
      {"as written", good, true},
      {"high bytes in the password", password_file_bytes(password_from("\xff\x01\xb1\x80\x7f ")),
       true},
      {"another password character", with(password_position(6), 'Z'), true},
      {"a cover byte changed", with(0, 'Z'), false},
      {"a cover byte next to a position", with(password_position(3) + 1, 'Z'), false},
      {"a 13 at a position", with(password_position(2), '\r'), false},
      {"a 26 at a position", with(password_position(4), '\x1a'), false},
      {"a line feed written as its pair", password_file_bytes(password_from("ab\ncde")), false},
      {"one byte short", good.substr(0, 239), false},
      {"one byte more", good + "x", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(as_written(c.bytes), c.as_written) << c.name;
}

TEST(PasswordFile, ShortOrMissingFileReadsAsEndOfFile) {
  TempDir dir;
  Password all_eof{};
  for (int i = 1; i <= kPasswordLength; ++i) all_eof[i] = kEof;
  EXPECT_EQ(read_password(dir.file("system.cfg")), all_eof);

  // A file that ends between the third and the fourth position.
  dir.write("short", password_file_bytes(password_from("abcdef")).substr(0, 100));
  Password got = read_password(dir.file("short"));
  EXPECT_EQ(got[3], 'c');
  EXPECT_EQ(got[4], kEof);
  EXPECT_EQ(got[6], kEof);
}

}  // namespace
}  // namespace quizgate
