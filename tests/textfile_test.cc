#include "textfile.h"

#include <gtest/gtest.h>

#include <span>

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

// Each case's reads from a file of its bytes.
void expect_reads(std::span<const ReaderCase> cases) {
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
  expect_reads(cases);
}

// The same rules where a read crosses from one block of the file to the next, or steps
// back into the one before.
TEST(TextFile, ReadsAcrossBlocks) {
  const std::int64_t b = TextFile::kBlock;
  auto upto = [](std::int64_t edge, std::int64_t before, const std::string& tail) {
    return std::string(static_cast<size_t>(edge - before), 'x') + tail;
  };
  const ReaderCase cases[] = {
      {"13s over the edge to a byte",
       upto(b, 2, "\r\r\rY"),
       {{b - 2, 'Y'}, {b + 1, 'Y'}, {-1, kEof}, {b - 3, 'x'}, {-1, 'Y'}}},
      {"13s over the edge to a 26",
       upto(b, 3, "\r\r\r\x1aZ"),
       {{b - 3, kEof}, {-1, kEof}, {b + 1, 'Z'}}},
      {"13s over the edge to the end",
       upto(b, 1, "\r\r"),
       {{b - 1, kEof}, {b - 2, 'x'}, {-1, kEof}}},
      {"a 26 first in the block",
       upto(b, 1,
            "a\x1a"
            "b"),
       {{b - 1, 'a'}, {-1, kEof}, {b, kEof}, {b + 1, 'b'}}},
      {"read_next over the edge", upto(2 * b, 1, "pq"), {{2 * b - 1, 'p'}, {-1, 'q'}, {-1, kEof}}},
      {"back and forth over the edge",
       upto(b, 1, "mn"),
       {{b, 'n'}, {b - 1, 'm'}, {b, 'n'}, {b - 2, 'x'}, {-1, 'm'}, {-1, 'n'}}},
      {"a file of exactly one block",
       std::string(static_cast<size_t>(b), 'x'),
       {{b - 1, 'x'}, {-1, kEof}, {b, kEof}}},
  };
  expect_reads(cases);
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

TEST(TextFile, FindBytesAndViewsCrossBlocks) {
  TempDir dir;
  std::string big(200000, 'x');
  big[150001] = 'Y';
  for (size_t k = 0; k < big.size(); k += 997) big[k] = static_cast<char>('a' + k % 26);
  dir.write("f", big);
  TextFile f;
  std::string err;
  ASSERT_TRUE(f.open(dir.file("f"), &err));
  EXPECT_EQ(f.find('Y', 0), 150001);
  EXPECT_EQ(f.find('Y', 150002), -1);
  EXPECT_EQ(f.bytes(149999, 4), big.substr(149999, 4));
  EXPECT_EQ(f.byte_at(199999), static_cast<unsigned char>(big[199999]));
  EXPECT_EQ(f.byte_at(200000), kEof);
  EXPECT_EQ(f.size(), 200000);
  EXPECT_EQ(f.bytes(0, f.size()), big);
  // Views taken one after the other give the whole file, each within one block.
  std::string joined;
  for (std::string_view v = f.view(3); !v.empty(); v = f.view(3 + std::ssize(joined))) {
    EXPECT_LE(std::ssize(v), TextFile::kBlock);
    joined += v;
  }
  EXPECT_EQ(joined, big.substr(3));
  EXPECT_TRUE(f.view(200000).empty());
}

TEST(TextFile, WritingTurnsLineFeedsIntoPairs) {
  EXPECT_EQ(to_text("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(to_text("\r"), "\r");
  EXPECT_EQ(to_text(""), "");
}

}  // namespace
}  // namespace quizgate
