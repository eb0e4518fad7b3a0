// The browser test's helper:
//   html_report_page page OUT.html   writes the fixture class's results page;
//   html_report_page check IMAGE.png...
//                                    measures the charts in what a browser drew of it (a
//                                    screenshot, or the pages of its print at 96 pixels an
//                                    inch, where a CSS pixel is a pixel) and fails unless
//                                    they have the sizes the page gives them.
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "html_report.h"
#include "html_report_fixture.h"
#include "textfile.h"

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows top down
};

std::uint32_t be32(const std::string& s, size_t at) {
  auto b = [&](size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])); };
  return b(at) << 24 | b(at + 1) << 16 | b(at + 2) << 8 | b(at + 3);
}

// An 8-bit RGB or RGBA PNG without interlacing, as chromium and pdftoppm write them.
bool read_png(const std::string& path, Image* image, std::string* error) {
  std::string bytes;
  if (!quizgate::read_file(path, &bytes, error)) return false;
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return *error = path + ": not a PNG", false;
  std::string idat;
  int channels = 0;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    size_t length = be32(bytes, at);
    std::string type = bytes.substr(at + 4, 4);
    if (at + 12 + length > bytes.size()) break;
    if (type == "IHDR") {
      image->width = static_cast<int>(be32(bytes, at + 8));
      image->height = static_cast<int>(be32(bytes, at + 12));
      int depth = bytes[at + 16], colour = bytes[at + 17], interlace = bytes[at + 20];
      channels = colour == 2 ? 3 : colour == 6 ? 4 : 0;
      if (depth != 8 || channels == 0 || interlace != 0)
        return *error = path + ": not an 8-bit RGB(A) PNG without interlacing", false;
    } else if (type == "IDAT") {
      idat.append(bytes, at + 8, length);
    }
    at += 12 + length;
  }
  size_t stride = static_cast<size_t>(image->width) * static_cast<size_t>(channels);
  std::vector<std::uint8_t> raw((stride + 1) * static_cast<size_t>(image->height));
  uLongf size = raw.size();
  if (channels == 0 ||
      uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) !=
          Z_OK ||
      size != raw.size())
    return *error = path + ": its image data does not inflate", false;
  // Undo each row's filter in place, then keep the colour alone.
  std::vector<std::uint8_t> prev(stride, 0), row(stride);
  image->rgb.clear();
  for (int y = 0; y < image->height; ++y) {
    const std::uint8_t* in = &raw[static_cast<size_t>(y) * (stride + 1)];
    int filter = in[0];
    for (size_t i = 0; i < stride; ++i) {
      int a = i >= static_cast<size_t>(channels) ? row[i - static_cast<size_t>(channels)] : 0;
      int b = prev[i];
      int c = i >= static_cast<size_t>(channels) ? prev[i - static_cast<size_t>(channels)] : 0;
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      int predictor = filter == 1   ? a
                      : filter == 2 ? b
                      : filter == 3 ? (a + b) / 2
                      : filter == 4 ? (pa <= pb && pa <= pc ? a
                                       : pb <= pc           ? b
                                                            : c)
                                    : 0;
      row[i] = static_cast<std::uint8_t>(in[1 + i] + predictor);
    }
    for (size_t i = 0; i < stride; i += static_cast<size_t>(channels))
      image->rgb.insert(image->rgb.end(), &row[i], &row[i] + 3);
    prev.swap(row);
  }
  return true;
}

// The longest runs of pixels of one colour (within a little, for the colour management of
// a print) across and down, and their number.
struct Runs {
  int across = 0, down = 0;
  long pixels = 0;
};

Runs runs_of(const Image& im, std::uint32_t colour) {
  auto is = [&](int x, int y) {
    const std::uint8_t* p =
        &im.rgb[(static_cast<size_t>(y) * static_cast<size_t>(im.width) + static_cast<size_t>(x)) *
                3];
    for (int k = 0; k < 3; ++k)
      if (std::abs(p[k] - static_cast<int>((colour >> (16 - 8 * k)) & 255)) > 6) return false;
    return true;
  };
  Runs r;
  std::vector<int> down(static_cast<size_t>(im.width), 0);
  for (int y = 0; y < im.height; ++y) {
    int across = 0;
    for (int x = 0; x < im.width; ++x) {
      int& d = down[static_cast<size_t>(x)];
      if (is(x, y)) {
        ++r.pixels;
        r.across = std::max(r.across, ++across);
        r.down = std::max(r.down, ++d);
      } else {
        across = 0;
        d = 0;
      }
    }
  }
  return r;
}

int write_page(const char* path) {
  std::string html = quizgate::results_html(quizgate::fixture_page());
  std::FILE* f = std::fopen(path, "w");
  if (!f || std::fwrite(html.data(), 1, html.size(), f) != html.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "html_report_page: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  return 0;
}

int check(int n, char** paths) {
  constexpr double kPixelsAMillimetre = 96 / 25.4;
  struct Expect {
    const char* what;
    std::uint32_t colour;
    double across_mm, down_mm;  // 0: not measured
  } expects[] = {
      // The tallest grade bar fills the 60 mm plot; a bar is 7 of its range's 10 mm.
      {"grade bars", 0x2a5fa0, 7, 60},
      // Question 3's facility of 100% fills the 120 mm axis; each bar is 2.8 mm high.
      {"facility bars", 0x1f4e8c, 120, 2.8},
      // Question 10's efficiency of 80% is 96 mm long.
      {"efficiency bars", 0xe08a1e, 96, 2.8},
      // The two dubious questions' warning signs and words, in red.
      {"dubious marks", 0xb00000, 0, 0},
  };
  std::vector<Runs> found(std::size(expects));
  for (int i = 0; i < n; ++i) {
    Image im;
    std::string error;
    if (!read_png(paths[i], &im, &error)) {
      std::fprintf(stderr, "html_report_page: %s\n", error.c_str());
      return 1;
    }
    for (size_t e = 0; e < std::size(expects); ++e) {
      Runs r = runs_of(im, expects[e].colour);
      found[e].across = std::max(found[e].across, r.across);
      found[e].down = std::max(found[e].down, r.down);
      found[e].pixels += r.pixels;
    }
  }
  int status = 0;
  for (size_t e = 0; e < std::size(expects); ++e) {
    const Expect& x = expects[e];
    std::printf("%s: %d px across (%.1f mm), %d px down (%.1f mm), %ld pixels\n", x.what,
                found[e].across, found[e].across / kPixelsAMillimetre, found[e].down,
                found[e].down / kPixelsAMillimetre, found[e].pixels);
    // Within two and a half pixels: each edge that falls inside a pixel is blended, and an
    // axis line may cover a bar's foot.
    auto off = [&](int px, double mm) {
      return mm > 0 && std::fabs(px - mm * kPixelsAMillimetre) > 2.5;
    };
    if (found[e].pixels == 0 || off(found[e].across, x.across_mm) ||
        off(found[e].down, x.down_mm)) {
      std::fprintf(stderr, "html_report_page: %s: expected %.1f mm across, %.1f mm down\n", x.what,
                   x.across_mm, x.down_mm);
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "page") == 0) return write_page(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "check") == 0) return check(argc - 2, argv + 2);
  std::fprintf(stderr, "usage: html_report_page page OUT.html | check IMAGE.png...\n");
  return 2;
}
