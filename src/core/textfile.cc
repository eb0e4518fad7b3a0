#include "textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>

#include "text.h"
#endif

namespace quizgate {
namespace {

// Reads start small where a read jumps to a new place, so that showing one question reads
// little more than the question, and double while a scan goes on, so that a scan makes few
// system calls. Every read starts at a multiple of the page size and lands in a
// page-aligned buffer: the kernel's copy into a buffer aligned unlike the file offset is
// several times slower. The largest block stays within the processor's second-level
// cache, where a scan finds it after the copy.
constexpr size_t kPage = 4096;
constexpr size_t kFirstBlock = kPage;
constexpr size_t kLastBlock = 256 * 1024;

std::int64_t page_down(std::int64_t k) {
  return k - k % static_cast<std::int64_t>(kPage);
}

std::int64_t page_up(std::int64_t k) {
  return page_down(k + static_cast<std::int64_t>(kPage) - 1);
}

constexpr unsigned char kCr = 13;
constexpr unsigned char kCtrlZ = 26;

}  // namespace

TextFile::~TextFile() {
  close();
}

bool TextFile::open(const std::string& path, std::string* err) {
  return open_at(AT_FDCWD, path, 0, err);
}

bool TextFile::open_at(int dir_fd, const std::string& name, int flags, std::string* err) {
  close();
  int fd;
  do {
    // Without blocking: opening a FIFO for reading would wait for a writer.
    fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (err) *err = error_text("cannot open", name);
    return false;
  }
  // Only a regular file is data: a FIFO could block every read, a device such as
  // /dev/zero never ends, and a directory is no file at all.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (err) *err = "cannot read " + name + ": not a regular file";
    return false;
  }
  fd_ = fd;
  return true;
}

void TextFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = 0;  // the buffer itself is kept for the next open
  buf_start_ = 0;
  next_ = 0;
  at_eof_ = false;
}

bool TextFile::load(std::int64_t k) {
  if (k < 0) return false;
  auto held = static_cast<std::int64_t>(held_);
  if (k >= buf_start_ && k < buf_start_ + held) return true;
  if (fd_ < 0) return false;
  // A scan that goes on, forwards or (over a run of 13s) backwards, reads ever larger
  // blocks in its direction.
  bool forward = held_ > 0 && k == buf_start_ + held;
  bool backward = held_ > 0 && k == buf_start_ - 1;
  block_ = forward || backward ? std::min(block_ * 2, kLastBlock) : kFirstBlock;
  if (!buf_) {
    buf_.reset(static_cast<char*>(std::aligned_alloc(kPage, kLastBlock)));
    if (!buf_) throw std::bad_alloc();
  }
  auto block = static_cast<std::int64_t>(block_);
  // Forwards the block starts at the page of k, backwards it ends at the page after k's.
  std::int64_t start = backward ? std::max<std::int64_t>(0, page_up(k + 1) - block) : page_down(k);
  size_t got = 0;
  while (got < block_) {
    ssize_t n = ::pread(fd_, buf_.get() + got, block_ - got,
                        static_cast<off_t>(start + static_cast<std::int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or an error: either way nothing more can be read
    got += static_cast<size_t>(n);
  }
  held_ = got;
  buf_start_ = start;
  return k < start + static_cast<std::int64_t>(got);
}

bool TextFile::status(struct stat* st) const {
  return fd_ >= 0 && fstat(fd_, st) == 0;
}

std::int64_t TextFile::size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
  return st.st_size;
}

int TextFile::byte_at(std::int64_t k) {
  if (!load(k)) return kEof;
  return static_cast<unsigned char>(buf_.get()[k - buf_start_]);
}

int TextFile::read_at(std::int64_t k) {
  at_eof_ = false;
  next_ = k;
  return read_next();
}

int TextFile::read_next() {
  if (at_eof_) return kEof;
  for (std::int64_t k = next_;; ++k) {
    int c = byte_at(k);
    if (c == kCr) continue;
    if (c == kEof || c == kCtrlZ) {
      at_eof_ = true;
      return kEof;
    }
    next_ = k + 1;
    return c;
  }
}

std::string_view TextFile::view(std::int64_t k) {
  if (!load(k)) return {};
  auto at = static_cast<size_t>(k - buf_start_);
  return {buf_.get() + at, held_ - at};
}

std::int64_t TextFile::find(unsigned char value, std::int64_t from) {
  for (std::int64_t k = from;;) {
    std::string_view v = view(k);
    if (v.empty()) return -1;
    const void* hit = memchr(v.data(), value, v.size());
    if (hit != nullptr) return k + (static_cast<const char*>(hit) - v.data());
    k += static_cast<std::int64_t>(v.size());
  }
}

std::string TextFile::bytes(std::int64_t k, std::int64_t n) {
  std::string out;
  while (n > 0) {
    std::string_view v = view(k);
    if (v.empty()) break;
    size_t take = std::min(static_cast<size_t>(n), v.size());
    out.append(v.substr(0, take));
    k += static_cast<std::int64_t>(take);
    n -= static_cast<std::int64_t>(take);
  }
  return out;
}

namespace {

ByteCount count_scalar(const unsigned char* p, size_t n, unsigned char value, bool cr_before) {
  ByteCount r;
  bool cr = cr_before;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == value) {
      ++r.count;
      r.after_cr = r.after_cr || cr;
    }
    cr = p[i] == kCr;
  }
  return r;
}

#if defined(__x86_64__)

// The byte at p[0] and whatever follows the vector rounds, one by one.
ByteCount count_ends(const unsigned char* p, size_t n, size_t from, unsigned char value,
                     bool cr_before, ByteCount r) {
  if (n > 0 && p[0] == value) {
    ++r.count;
    r.after_cr = r.after_cr || cr_before;
  }
  for (size_t i = std::max<size_t>(from, 1); i < n; ++i)
    if (p[i] == value) {
      ++r.count;
      r.after_cr = r.after_cr || p[i - 1] == kCr;
    }
  return r;
}

// Rounds of 64 bytes from p[1] on, each byte compared with value and the byte before it
// with 13. A match subtracts -1 from its lane's byte counter, four times a round at most,
// so the counters are summed every 63 rounds.
ByteCount count_sse2(const unsigned char* p, size_t n, unsigned char value, bool cr_before) {
  const __m128i want = _mm_set1_epi8(static_cast<char>(value));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i zero = _mm_setzero_si128();
  __m128i total = zero, after_cr = zero;
  size_t i = 1;
  auto step = [&](__m128i& acc, size_t at) {
    __m128i eq = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), want);
    __m128i before =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at - 1)), cr);
    after_cr = _mm_or_si128(after_cr, _mm_and_si128(eq, before));
    acc = _mm_sub_epi8(acc, eq);
  };
  while (n > i && n - i >= 64) {
    size_t rounds = std::min<size_t>((n - i) / 64, 63);
    __m128i acc = zero;
    for (; rounds > 0; --rounds, i += 64) {
      step(acc, i);
      step(acc, i + 16);
      step(acc, i + 32);
      step(acc, i + 48);
    }
    total = _mm_add_epi64(total, _mm_sad_epu8(acc, zero));
  }
  ByteCount r;
  r.count = _mm_cvtsi128_si64(total) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total));
  r.after_cr = _mm_movemask_epi8(after_cr) != 0;
  return count_ends(p, n, i, value, cr_before, r);
}

// The same in 32-byte vectors: two a round, so the counters are summed every 127 rounds.
__attribute__((target("avx2"))) ByteCount count_avx2(const unsigned char* p, size_t n,
                                                     unsigned char value, bool cr_before) {
  const __m256i want = _mm256_set1_epi8(static_cast<char>(value));
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i zero = _mm256_setzero_si256();
  __m256i total = zero, after_cr = zero;
  size_t i = 1;
  auto step = [&](__m256i & acc, size_t at) __attribute__((target("avx2"))) {
    __m256i eq =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at)), want);
    __m256i before =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at - 1)), cr);
    after_cr = _mm256_or_si256(after_cr, _mm256_and_si256(eq, before));
    acc = _mm256_sub_epi8(acc, eq);
  };
  while (n > i && n - i >= 64) {
    size_t rounds = std::min<size_t>((n - i) / 64, 127);
    __m256i acc = zero;
    for (; rounds > 0; --rounds, i += 64) {
      step(acc, i);
      step(acc, i + 32);
    }
    total = _mm256_add_epi64(total, _mm256_sad_epu8(acc, zero));
  }
  __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  ByteCount r;
  r.count = _mm_cvtsi128_si64(sum) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum));
  r.after_cr = !_mm256_testz_si256(after_cr, after_cr);
  return count_ends(p, n, i, value, cr_before, r);
}

#endif

}  // namespace

CountPath best_count_path() {
#if defined(__x86_64__)
  // SSE2 is part of every x86-64 processor; AVX2 is chosen where this one has it.
  return __builtin_cpu_supports("avx2") ? CountPath::kAvx2 : CountPath::kSse2;
#else
  return CountPath::kScalar;
#endif
}

const char* path_name(CountPath path) {
  switch (path) {
    case CountPath::kAvx2:
      return "avx2";
    case CountPath::kSse2:
      return "sse2";
    case CountPath::kScalar:
      break;
  }
  return "scalar";
}

ByteCount count_byte(std::string_view data, unsigned char value, bool cr_before, CountPath path) {
  auto p = reinterpret_cast<const unsigned char*>(data.data());
  switch (path) {
#if defined(__x86_64__)
    case CountPath::kAvx2:
      return count_avx2(p, data.size(), value, cr_before);
    case CountPath::kSse2:
      return count_sse2(p, data.size(), value, cr_before);
#endif
    default:
      return count_scalar(p, data.size(), value, cr_before);
  }
}

bool read_file(const std::string& path, std::string* bytes, std::string* err) {
  TextFile f;
  if (!f.open(path, err)) return false;
  *bytes = f.bytes(0, f.size());
  return true;
}

std::string to_text(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 16);
  for (char c : data) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace quizgate
