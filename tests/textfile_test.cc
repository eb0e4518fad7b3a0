#include "textfile.h"

#include <gtest/gtest.h>

#include "terminal.h"

namespace quizgate {
namespace {

using harness::TempDir;

// One read and what it must return: read_at(k) when k >= 0, read_next() when k is -1.
struct Read {
  std::int64_t k;
  int expect;
};

struct ReaderCase {
  const char* name;
  std::string bytes;
  std::vector<Read> reads;
};

std::string twenty_with_26_at_10() {
  std::string s = "abcdefghijklmnopqrst";
  s[10] = 26;
  return s;
}

TEST(TextFile, ReadsByTheTextRules) {
  const ReaderCase cases[] = {
      {"carriage return before line feed",
       std::string("A\r\nB"),
       {{0, 65}, {1, 10}, {2, 10}, {3, 66}, {1, 10}, {-1, 66}, {-1, kEof}}},
      {"byte 26 reads as end of file",
       twenty_with_26_at_10(),
       {{10, kEof}, {9, 'j'}, {-1, kEof}, {-1, kEof}, {11, 'l'}, {-1, 'm'}}},
      {"read_next starts at offset 0", "xy", {{-1, 'x'}, {-1, 'y'}, {-1, kEof}}},
      {"only 13s up to the end", std::string("a\r\r\r"), {{1, kEof}, {0, 'a'}, {-1, kEof}}},
      {"13s up to a 26",
       std::string("a\r\r\x1a"
                   "b"),
       {{1, kEof}, {4, 'b'}}},
      {"past the end", "ab", {{2, kEof}, {100, kEof}, {1, 'b'}}},
      {"high bytes", std::string("\xb1\xff"), {{0, 177}, {1, 255}}},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("f", c.bytes);
    TextFile f;
    std::string err;
    ASSERT_TRUE(f.open(dir.file("f"), &err)) << err;
    for (const Read& r : c.reads) {
      int got = r.k >= 0 ? f.read_at(r.k) : f.read_next();
      EXPECT_EQ(got, r.expect) << "read " << (r.k >= 0 ? "at " + std::to_string(r.k) : "next");
    }
  }
}

TEST(TextFile, MissingFileReadsAsEmpty) {
  TextFile f;
  std::string err;
  EXPECT_FALSE(f.open("/nonexistent/file", &err));
  EXPECT_NE(err.find("/nonexistent/file"), std::string::npos);
  EXPECT_EQ(f.read_at(0), kEof);
  EXPECT_EQ(f.read_next(), kEof);
  EXPECT_EQ(f.find('a', 0), -1);
}

TEST(TextFile, DirectoryIsRefused) {
  TempDir dir;
  TextFile f;
  std::string err;
  EXPECT_FALSE(f.open(dir.path(), &err));
}

TEST(TextFile, FindAndBytesCrossBlocks) {
  TempDir dir;
  std::string big(200000, 'x');
  big[150001] = 'Y';
  dir.write("f", big);
  TextFile f;
  std::string err;
  ASSERT_TRUE(f.open(dir.file("f"), &err));
  EXPECT_EQ(f.find('Y', 0), 150001);
  EXPECT_EQ(f.find('Y', 150002), -1);
  EXPECT_EQ(f.bytes(149999, 4), "xxYx");
  EXPECT_EQ(f.byte_at(199999), 'x');
  EXPECT_EQ(f.byte_at(200000), kEof);
  EXPECT_EQ(f.size(), 200000);
}

TEST(TextFile, WritingTurnsLineFeedsIntoPairs) {
  EXPECT_EQ(to_text("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(to_text("\r"), "\r");
  EXPECT_EQ(to_text(""), "");
}

}  // namespace
}  // namespace quizgate
