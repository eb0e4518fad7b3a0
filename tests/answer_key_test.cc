#include "answer_key.h"

#include <gtest/gtest.h>

#include <random>
#include <span>

#include "terminal.h"

namespace quizgate {
namespace {

using harness::TempDir;

std::string codes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s.push_back(static_cast<char>(kAnswerCodes[static_cast<size_t>(i % 4)]));
  return s;
}

std::int64_t count(const std::string& bytes) {
  TempDir dir;
  dir.write("test.cfg", bytes);
  TextFile f;
  std::string err;
  EXPECT_TRUE(f.open(dir.file("test.cfg"), &err));
  return count_entries(f);
}

// A key's bytes and the number of entries the program counts in them.
struct CountCase {
  const char* name;
  std::string bytes;
  std::int64_t question_count;
};

void expect_counts(std::span<const CountCase> cases) {
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count(c.bytes), c.question_count);
  }
}

TEST(AnswerKey, CountsEntriesByTheTextRules) {
  const CountCase cases[] = {
      {"fifteen codes", codes(15), 15},
      {"fourteen codes", codes(14), 14},
      {"a line end after fifteen counts twice", codes(15) + "\r\n", 17},
      {"a 26 after twenty ends the key", codes(20) + "\x1a" + codes(30), 20},
      {"a 26 at offset 0 does not", "\x1a" + codes(15), 16},
      {"13s just before a 26 are not counted", codes(16) + "\r\r\x1a" + codes(3), 16},
      {"13s running to the end are not counted", codes(16) + "\r\r\r", 16},
      {"13s inside are counted", codes(5) + "\r\r" + codes(10), 17},
      {"empty", "", 1},
      {"one byte", codes(1), 1},
      {"a 26 at offset 1", codes(1) + "\x1a", 1},
      {"far more than 200", codes(1000), 1000},
  };
  expect_counts(cases);
}

// Keys that end, or hold their 26 or their 13s, across the edges of the blocks the file is
// read in, where the count steps back over 13s into the block before.
TEST(AnswerKey, CountsAcrossReadBlocks) {
  const int b = static_cast<int>(TextFile::kBlock);
  const std::string r5000(5000, '\r'), r70000(70000, '\r');
  const CountCase cases[] = {
      {"a block of codes", codes(b), b},
      {"one past a block", codes(b + 1), b + 1},
      {"a 13 ending the second block", codes(2 * b - 1) + "\r", 2 * b - 1},
      {"13s before a 26 on a block's edge", codes(b - 2) + "\r\r\x1a" + codes(9), b - 2},
      {"13s back over the edge to a 26", codes(b - 100) + r5000 + "\x1a", b - 100},
      {"13s back over a whole block to the end", codes(b - 100) + r70000, b - 100},
      {"a 26 first in the third block", codes(2 * b) + "\x1a" + codes(5), 2 * b},
  };
  expect_counts(cases);
}

// count_entries takes the key whole; the count as stated is the first k from 1 on at which
// read_at(k) is end of file, after one read_next. Both agree on keys of the bytes that
// matter, in every order.
TEST(AnswerKey, CountIsTheFirstEndOfFileOfTheReads) {
  std::mt19937 gen(777);
  const unsigned char alphabet[] = {13, 13, 26, 10, 0x93, 0xa7, 0xc5, 0xda};
  TempDir dir;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(static_cast<size_t>(gen() % 48), '\0');
    for (char& c : bytes) c = static_cast<char>(alphabet[gen() % sizeof alphabet]);
    dir.write("test.cfg", bytes);
    TextFile f;
    std::string err;
    ASSERT_TRUE(f.open(dir.file("test.cfg"), &err));
    f.read_next();
    std::int64_t k = 1;
    while (f.read_at(k) != kEof) ++k;
    TextFile again;
    ASSERT_TRUE(again.open(dir.file("test.cfg"), &err));
    ASSERT_EQ(count_entries(again), k) << ::testing::PrintToString(bytes);
  }
}

TEST(AnswerKey, MissingFileCountsOne) {
  TextFile f;
  std::string err;
  f.open("/nonexistent/test.cfg", &err);
  EXPECT_EQ(count_entries(f), 1);
}

TEST(AnswerKey, LooksUpAnswersByQuestionNumber) {
  TempDir dir;
  std::string key = codes(4) + "X" + "\r" + codes(2);
  dir.write("test.cfg", key);
  TextFile f;
  std::string err;
  ASSERT_TRUE(f.open(dir.file("test.cfg"), &err));
  const char expect[] = {'1', '2', '3', '4', '?', '1', '1', '2'};
  for (int q = 1; q <= 8; ++q) EXPECT_EQ(answer_for(f, q), expect[q - 1]) << q;
  EXPECT_EQ(answer_for(f, 100), '?');
}

// The code bytes of an old lab's keys, and what every other byte means.
TEST(AnswerKey, EachDigitHasTheCodeOfAnOldLabsKeys) {
  const std::pair<char, unsigned char> codes[] = {
      {'1', 0x93}, {'2', 0xA7}, {'3', 0xC5}, {'4', 0xDA}};
  for (auto [digit, code] : codes) {
    EXPECT_EQ(answer_code(digit), code) << digit;
    EXPECT_EQ(answer_digit(code), digit) << digit;
  }
  for (int other : {0x00, int{'1'}, int{'4'}, 0x92, 0x94, 0xB1, 0xFF, kEof})
    EXPECT_EQ(answer_digit(other), '?') << other;
}

// Each spelling of an answer, and what stands for none in each: a digit or an index out of
// range is no answer, never a neighbouring byte.
TEST(AnswerKey, AnAnswersSpellings) {
  const struct {
    char digit;
    int index;
    char letter;
    int code;  // the key's byte
  } answers[] = {
      {'1', 0, 'A', 0x93}, {'2', 1, 'B', 0xA7}, {'3', 2, 'C', 0xC5}, {'4', 3, 'D', 0xDA}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.digit);
    EXPECT_EQ(answer_index(a.digit), a.index);
    EXPECT_EQ(answer_digit_of(a.index), a.digit);
    EXPECT_EQ(answer_letter(a.index), a.letter);
    EXPECT_EQ(answer_code(a.digit), a.code);
  }
  for (char digit : {'?', '0', '5', 'A', '\x93', '\0'}) {
    SCOPED_TRACE(static_cast<int>(digit));
    EXPECT_EQ(answer_index(digit), kNoAnswer);
    EXPECT_EQ(answer_code(digit), '?');
    EXPECT_EQ(answer_digit(answer_code(digit)), '?');
  }
  for (int index : {kNoAnswer, 4, -2, 255}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(answer_digit_of(index), '?');
    EXPECT_EQ(answer_letter(index), '?');
  }
}

}  // namespace
}  // namespace quizgate
