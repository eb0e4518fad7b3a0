#include "question_bank.h"

#include <gtest/gtest.h>

#include <random>

#include "reference.h"
#include "terminal.h"

namespace quizgate {
namespace {

using harness::TempDir;

const std::string kSep(1, static_cast<char>(kSeparator));

class Bank : public ::testing::Test {
 protected:
  TempDir dir;
  TextFile g;
  std::string err;
  void load(const std::string& bytes) {
    dir.write("system.scr", bytes);
    ASSERT_TRUE(g.open(dir.file("system.scr"), &err)) << err;
  }
};

TEST_F(Bank, IndexesTextsBySeparator) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t kolvo;
    std::vector<std::int64_t> positions;  // from question 1
  };
  const Case cases[] = {
      {"three texts", "AB" + kSep + "CD" + kSep + "EF" + kSep, 3, {0, 3, 6}},
      {"a 13 before a separator counts it twice", "AB\r" + kSep + "CD" + kSep, 3, {0, 3, 4}},
      {"two 13s count it three times", "A\r\r" + kSep + "B" + kSep, 4, {0, 2, 3, 4}},
      {"a separator at offset 0 is not counted", kSep + "AB" + kSep + "CD" + kSep, 2, {0, 4}},
      {"an empty text", "A" + kSep + kSep + "B" + kSep, 3, {0, 2, 3}},
      {"a 26 is not a separator", "A\x1a" + kSep + "B", 2, {0, 3}},
      {"the last text may lack its separator", "A" + kSep + "B", 2, {0, 2}},
      {"texts beyond kolvo are not indexed", "A" + kSep + "B" + kSep + "C" + kSep, 2, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.bytes);
    std::vector<std::int64_t> position;
    ASSERT_TRUE(build_positions(g, c.kolvo, &position));
    EXPECT_EQ(std::vector<std::int64_t>(position.begin() + 1, position.end()), c.positions);
  }
}

TEST_F(Bank, ShortBankIsFound) {
  load("A" + kSep + "B" + kSep + "C");
  std::vector<std::int64_t> position;
  EXPECT_TRUE(build_positions(g, 3, &position));
  EXPECT_FALSE(build_positions(g, 4, &position));
  EXPECT_FALSE(build_positions(g, 1000000000, &position));
}

TEST_F(Bank, ShowsTextsByTheTextRules) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t pos;
    std::string shown;
  };
  const Case cases[] = {
      {"second of three", "AB" + kSep + "CD" + kSep + "EF" + kSep, 3, "CD"},
      {"a line end inside shows as two breaks", "A\r\nB" + kSep, 0, "A\n\nB"},
      {"a line end before the separator shows as one", "A\r\n" + kSep, 0, "A\n"},
      {"a 13 before the separator is not shown", "A\r" + kSep, 0, "A"},
      {"an empty text", kSep + kSep, 1, ""},
      {"a bare 13 inside shows the next byte twice", "A\rBC" + kSep, 0, "ABBC"},
      {"a text running to the end", "AB" + kSep + "CD", 3, "CD"},
      {"a text ending in 13s at the end", "AB\r\r", 0, "AB"},
      {"a 26 shows nothing",
       "A\x1a"
       "B" +
           kSep,
       0, "AB"},
      {"past the end", "AB", 10, ""},
      {"high bytes pass", "\x80\xff" + kSep, 0, "\x80\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.bytes);
    EXPECT_EQ(question_text(g, c.pos), c.shown);
  }
}

TEST_F(Bank, IndexesFarMoreThan200Questions) {
  std::string bytes;
  for (int q = 1; q <= 5000; ++q) bytes += "Q" + std::to_string(q) + "\r\n" + kSep;
  load(bytes);
  std::vector<std::int64_t> position;
  ASSERT_TRUE(build_positions(g, 5000, &position));
  EXPECT_EQ(question_text(g, position[4321]), "Q4321\n");
  EXPECT_EQ(question_text(g, position[5000]), "Q5000\n");
}

TEST(BankDifferential, FastPathsAgreeWithTheStepByStepRules) {
  std::mt19937 gen(12345);
  const unsigned char alphabet[] = {13, 13, 13, 26, 177, 177, 10, 'a', 'b'};
  TempDir dir;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(static_cast<size_t>(gen() % 40), '\0');
    for (char& c : bytes) c = static_cast<char>(alphabet[gen() % sizeof alphabet]);
    dir.write("b", bytes);
    TextFile fast;
    std::string err;
    ASSERT_TRUE(fast.open(dir.file("b"), &err));
    auto size = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t kolvo = 1; kolvo <= 8; ++kolvo) {
      std::vector<std::int64_t> a, b;
      bool ok_fast = build_positions(fast, kolvo, &a);
      bool ok_slow = reference::build_positions(bytes, kolvo, &b);
      ASSERT_EQ(ok_fast, ok_slow) << ::testing::PrintToString(bytes) << " kolvo " << kolvo;
      if (ok_fast) {
        ASSERT_EQ(a, b) << ::testing::PrintToString(bytes);
      }
    }
    for (std::int64_t pos = 0; pos <= size + 1; ++pos)
      ASSERT_EQ(question_text(fast, pos), reference::question_text(bytes, pos))
          << ::testing::PrintToString(bytes) << " at " << pos;
  }
}

}  // namespace
}  // namespace quizgate
