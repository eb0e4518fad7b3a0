#include "text_charts.h"

#include <iconv.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>

#include "codepage.h"

namespace quizgate {
namespace {

// text (UTF-8) in codeset; false where codeset lacks a character of it.
bool in_codeset(const std::string& codeset, const std::string& text, std::string* out) {
  iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = text;
  char buf[32];
  char* ip = in.data();
  size_t il = in.size();
  char* op = buf;
  size_t ol = sizeof buf;
  bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
  ok = ok && iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (ok) out->assign(buf, static_cast<size_t>(op - buf));
  return ok;
}

std::string pad_left(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string pad_right(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// A bar of value of max in width cells, filled to width with blanks.
std::string bar(double value, double max, size_t width, const ChartGlyphs& g) {
  std::int64_t halves = 0;
  if (max > 0 && value > 0) {
    double share = std::min(value, max) / max;
    halves = g.half.empty() ? 2 * std::llround(share * static_cast<double>(width))
                            : std::llround(share * static_cast<double>(2 * width));
    if (halves == 0) halves = g.half.empty() ? 2 : 1;  // a value above none shows
  }
  std::string out;
  for (std::int64_t i = 0; i < halves / 2; ++i) out += g.full;
  if (halves % 2 == 1) out += g.half;
  return out + std::string(width - static_cast<size_t>((halves + 1) / 2), ' ');
}

std::string percent_text(double v) {
  if (std::isnan(v)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", v);
  std::string s = buf;
  if (s == "-0.00%") s = "0.00%";
  return s;
}

}  // namespace

ChartGlyphs chart_glyphs(const std::string& codeset) {
  ChartGlyphs g;
  std::string full, half;
  if (in_codeset(codeset, "\u2588", &full) && in_codeset(codeset, "\u258c", &half)) {
    g.full = full;
    g.half = half;
  }
  return g;
}

ChartGlyphs terminal_chart_glyphs() {
  setlocale(LC_CTYPE, "");
  return chart_glyphs(terminal_codeset());
}

std::string bar_chart(const std::vector<ReportBar>& bars, const ChartGlyphs& glyphs) {
  size_t label = 5, shown = 0;
  for (const ReportBar& b : bars) {
    label = std::max(label, b.label.size());
    shown = std::max(shown, b.shown.size());
  }
  // label, "  |", the bar, "| ", the text: 80 columns where they are short.
  size_t width = 80 - std::min<size_t>(40, label + 5 + std::max<size_t>(shown, 8));
  std::string out;
  for (const ReportBar& b : bars)
    out += pad_left(b.label, label) + "  |" + bar(b.value, b.max, width, glyphs) + "| " + b.shown +
           "\n";
  return out;
}

std::string question_bars(const std::vector<QuestionChartRow>& rows, const ChartGlyphs& glyphs) {
  size_t label = 4;
  for (const QuestionChartRow& r : rows) label = std::max(label, r.label.size());
  label = std::min<size_t>(label, 16);
  // label, "  ", "efficiency", "  |", the bar, "| ", the figure (7), " ! dubious".
  size_t width = 80 - label - 2 - 10 - 3 - 2 - 7 - 10;
  std::string out;
  for (const QuestionChartRow& r : rows) {
    out += pad_right(r.label, label) + "  facility    |" + bar(r.facility, 100, width, glyphs) +
           "| " + pad_left(percent_text(r.facility), 7) + "\n";
    out += std::string(label, ' ') + "  efficiency  |" + bar(r.efficiency, 100, width, glyphs) +
           "| " + pad_left(percent_text(r.efficiency), 7) + (r.dubious ? " ! dubious" : "") + "\n";
  }
  return out;
}

}  // namespace quizgate
