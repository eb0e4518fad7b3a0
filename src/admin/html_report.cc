#include "html_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>

#include "results.h"  // put_time
#include "text.h"

namespace quizgate {
namespace {

constexpr std::string_view kDash = "\u2013";

// The bytes that stand for themselves in HTML text and in a quoted attribute alike:
// printable ASCII but for the five that markup gives a meaning.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7f; ++c) plain[c] = true;
  for (unsigned char c : std::string_view("&<>\"'")) plain[c] = false;
  return plain;
}();

// Appends s as HTML text that is equally safe inside a quoted attribute. A control or
// bidirectional character would hide or reorder what is around it (a name that reads
// backwards, a line that vanishes), so it is written as its code, "[U+202E]"; a byte that
// is no UTF-8 becomes U+FFFD.
void put_text(std::string* out, std::string_view s) {
  size_t run = 0;  // the start of the bytes not yet copied, which need nothing
  auto flush = [&](size_t i) { out->append(s.data() + run, i - run); };
  auto code = [&](std::uint32_t cp) {
    static const char kHex[] = "0123456789ABCDEF";
    out->append("[U+");
    for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(cp >> shift) & 15]);
    out->push_back(']');
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (kPlainBytes[c]) {
      ++i;
      continue;
    }
    size_t n = 1;
    if (c < 0x80) {
      flush(i);
      switch (c) {
        case '&':
          out->append("&amp;");
          break;
        case '<':
          out->append("&lt;");
          break;
        case '>':
          out->append("&gt;");
          break;
        case '"':
          out->append("&quot;");
          break;
        case '\'':
          out->append("&#39;");
          break;
        default:
          code(c);  // C0 controls and DEL
      }
    } else {
      std::uint32_t cp = 0;
      n = utf8_decode(s, i, &cp);
      bool hidden = (cp >= 0x80 && cp < 0xa0) || (cp >= 0x202a && cp <= 0x202e) ||
                    (cp >= 0x2066 && cp <= 0x2069);
      if (n != 0 && !hidden) {
        // A character shown as it is stays in the run, copied whole with the bytes around.
        i += n;
        continue;
      }
      flush(i);
      if (n == 0) {
        out->append("\uFFFD");
        n = 1;
      } else {
        code(cp);
      }
    }
    i += n;
    run = i;
  }
  flush(s.size());
}

// A cell or figure as shown: an empty one, or one that printf made of a NaN, is a dash.
void put_value(std::string* out, std::string_view s) {
  if (s.empty() || s == "nan" || s == "-nan" || s == "NaN")
    out->append(kDash);
  else
    put_text(out, s);
}

// x with at most two decimals and no trailing zeros, as SVG lengths are written; the
// locale does not change the point.
void put_number(std::string* out, double x) {
  char buf[32];
  if (!std::isfinite(x)) x = 0;
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
  if (ec != std::errc()) return out->push_back('0');
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  std::string_view v(buf, static_cast<size_t>(end - buf));
  out->append(v == "-0" ? "0" : v);
}

// A percent as the chart writes it, "63.25"; a dash for none (NaN, or an infinity that a
// division by nothing left).
std::string percent_text(double x) {
  if (!std::isfinite(x)) return std::string(kDash);
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
  return ec == std::errc() ? std::string(buf, end) : std::string(kDash);
}

// An SVG element's attributes given as name, number pairs.
void put_attrs(std::string* out, std::initializer_list<std::pair<const char*, double>> attrs) {
  for (auto& [name, value] : attrs) {
    out->push_back(' ');
    out->append(name);
    out->append("=\"");
    put_number(out, value);
    out->push_back('"');
  }
}

void put_svg_text(std::string* out, double x, double y, double size, const char* anchor,
                  std::string_view text, const char* extra = "") {
  out->append("<text");
  put_attrs(out, {{"x", x}, {"y", y}, {"font-size", size}});
  out->append(" text-anchor=\"");
  out->append(anchor);
  out->push_back('"');
  out->append(extra);
  out->push_back('>');
  put_text(out, text);
  out->append("</text>\n");
}

// The code points of s, at most n, with an ellipsis where it is cut.
std::string shortened(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    std::uint32_t cp = 0;
    size_t len = utf8_decode(s, i, &cp);
    i += len ? len : 1;
    ++count;
  }
  return i >= s.size() ? std::string(s) : std::string(s.substr(0, i)) + "\u2026";
}

// A step of 1, 2 or 5 times a power of ten that divides [0, top] into at most 6 parts.
double tick_step(double top) {
  double step = 1;
  while (top / step > 6) {
    if (top / (step * 2) <= 6) return step * 2;
    if (top / (step * 5) <= 6) return step * 5;
    step *= 10;
  }
  return step;
}

std::string whole(double x) {
  std::string s;
  put_number(&s, x);
  return s;
}

// The grade distribution: one vertical bar per range, its count above it, its range below,
// the number of attempts up the side. The plot is 160 mm by 60 mm inside a 180 by 84 mm
// picture.
constexpr double kGradeLeft = 16, kGradeTop = 8, kGradeWidth = 160, kGradeHeight = 60;
constexpr double kGradeViewHeight = 84;

void put_grade_chart(std::string* out, const std::vector<ReportBar>& bars) {
  double top = 0;
  for (const ReportBar& b : bars) {
    if (std::isfinite(b.max)) top = std::max(top, b.max);
    if (std::isfinite(b.value)) top = std::max(top, b.value);
  }
  double step = tick_step(top > 0 ? top : 1);
  double axis = std::ceil((top > 0 ? top : 1) / step) * step;
  double bottom = kGradeTop + kGradeHeight;
  out->append(
      "<figure><svg class=\"chart grades\" role=\"img\" "
      "aria-labelledby=\"grades-title\" viewBox=\"0 0 180 ");
  put_number(out, kGradeViewHeight);
  out->append("\" width=\"180mm\" height=\"");
  put_number(out, kGradeViewHeight);
  out->append("mm\">\n<title id=\"grades-title\">Attempts in each grade range</title>\n");
  for (int tick = 0; tick * step <= axis + step / 2; ++tick) {
    double t = tick * step;
    double y = bottom - kGradeHeight * t / axis;
    out->append("<line class=\"grid\"");
    put_attrs(out, {{"x1", kGradeLeft}, {"y1", y}, {"x2", kGradeLeft + kGradeWidth}, {"y2", y}});
    out->append("/>\n");
    put_svg_text(out, kGradeLeft - 1.5, y + 1, 3, "end", whole(t));
  }
  double slot = kGradeWidth / static_cast<double>(std::max<size_t>(bars.size(), 1));
  size_t longest = 1, longest_count = 1;
  for (const ReportBar& b : bars) {
    longest = std::max(longest, b.label.size());
    longest_count = std::max(longest_count, b.shown.size());
  }
  // Labels that would run into each other are thinned out, the counts made smaller.
  size_t every = static_cast<size_t>(
      std::max(1.0, std::ceil(static_cast<double>(longest) * 0.6 * 3 / (slot * 0.95))));
  double count_size = std::min(3.0, slot * 0.95 / (static_cast<double>(longest_count) * 0.6));
  for (size_t i = 0; i < bars.size(); ++i) {
    const ReportBar& b = bars[i];
    double value = std::isfinite(b.value) ? std::clamp(b.value, 0.0, axis) : 0;
    double h = kGradeHeight * value / axis, x = kGradeLeft + slot * static_cast<double>(i);
    out->append("<g><title>");
    put_text(out, b.label);
    out->append(": ");
    put_value(out, b.shown);
    out->append("</title>");
    if (h > 0) {
      out->append("<rect class=\"bar\"");
      put_attrs(out,
                {{"x", x + slot * 0.15}, {"y", bottom - h}, {"width", slot * 0.7}, {"height", h}});
      out->append("/>");
    }
    put_svg_text(out, x + slot / 2, bottom - h - 1, count_size, "middle", b.shown,
                 " class=\"count\"");
    if (i % every == 0) put_svg_text(out, x + slot / 2, bottom + 4.5, 3, "middle", b.label);
    out->append("</g>\n");
  }
  out->append("<line class=\"axis\"");
  put_attrs(out,
            {{"x1", kGradeLeft}, {"y1", bottom}, {"x2", kGradeLeft + kGradeWidth}, {"y2", bottom}});
  out->append("/>\n<line class=\"axis\"");
  put_attrs(out, {{"x1", kGradeLeft}, {"y1", kGradeTop - 2}, {"x2", kGradeLeft}, {"y2", bottom}});
  out->append("/>\n");
  put_svg_text(out, kGradeLeft + kGradeWidth / 2, kGradeViewHeight - 2, 3.5, "middle",
               "Grade (right answers)", " class=\"axis-title\"");
  put_svg_text(out, 0, 0, 3.5, "middle", "Attempts",
               " class=\"axis-title\" transform=\"translate(4 38) rotate(-90)\"");
  out->append("</svg></figure>\n");
}

// Each question's facility (upper bar) and discriminative efficiency (lower bar) along a
// percent axis 120 mm long, from 0 (or below, where an efficiency is negative) to 100. A
// dubious question has a warning sign and the word beside its label. The rows come in
// pictures of at most kChartRows, each of which prints whole on one A4 page.
constexpr double kChartLeft = 38, kChartWidth = 120, kChartRow = 8, kChartAxis = 11;
constexpr size_t kChartRows = 25;

void put_question_chart(std::string* out, const std::vector<QuestionChartRow>& rows, size_t first,
                        size_t count, double low) {
  double height = kChartRow * static_cast<double>(count) + kChartAxis;
  auto x_of = [&](double p) { return kChartLeft + kChartWidth * (p - low) / (100 - low); };
  // Each picture has its legend, since each may be printed on a page of its own.
  out->append(
      "<figure><figcaption class=\"legend\"><span class=\"key facility\"></span>facility "
      "(upper bar) <span class=\"key efficiency\"></span>discriminative efficiency (lower "
      "bar) <span class=\"key dubious\">&#9650; dubious</span> a question to look at "
      "again</figcaption>\n<svg class=\"chart questions\" role=\"img\" "
      "viewBox=\"0 0 180 ");
  put_number(out, height);
  out->append("\" width=\"180mm\" height=\"");
  put_number(out, height);
  out->append("mm\">\n<title>Facility and discriminative efficiency of questions ");
  out->append(std::to_string(first + 1) + " to " + std::to_string(first + count));
  out->append("</title>\n");
  double plot_bottom = kChartRow * static_cast<double>(count);
  for (int tick = 0; low + 25.0 * tick <= 100.001; ++tick) {
    double t = low + 25.0 * tick;
    double x = x_of(t);
    out->append(t == 0 ? "<line class=\"axis\"" : "<line class=\"grid\"");
    put_attrs(out, {{"x1", x}, {"y1", 0}, {"x2", x}, {"y2", plot_bottom}});
    out->append("/>\n");
    put_svg_text(out, x, plot_bottom + 4, 3, "middle", whole(t));
  }
  put_svg_text(out, x_of((low + 100) / 2), plot_bottom + 9, 3.5, "middle", "Percent",
               " class=\"axis-title\"");
  for (size_t k = 0; k < count; ++k) {
    const QuestionChartRow& r = rows[first + k];
    double y = kChartRow * static_cast<double>(k);
    out->append(r.dubious ? "<g class=\"dubious\"><title>" : "<g><title>");
    put_text(out, r.label);
    out->append(": facility " + percent_text(r.facility) + "%, discriminative efficiency " +
                percent_text(r.efficiency) + "%");
    if (r.dubious) out->append(", dubious");
    out->append("</title>");
    if (r.dubious) {
      out->append("<rect class=\"band\"");
      put_attrs(out, {{"x", 0}, {"y", y + 0.3}, {"width", 180}, {"height", kChartRow - 0.6}});
      out->append("/><path class=\"sign\" d=\"M");
      put_number(out, 18);
      out->push_back(' ');
      put_number(out, y + 6.4);
      out->append("l2.3-4.6 2.3 4.6z\"/>");
      put_svg_text(out, 20.3, y + 6, 2.6, "middle", "!", " class=\"sign-mark\"");
      put_svg_text(out, 23.3, y + 5.6, 2.8, "start", "dubious", " class=\"dubious-word\"");
    }
    put_svg_text(out, 17, y + 5.4, 3, "end", shortened(r.label, 8));
    const double values[2] = {r.facility, r.efficiency};
    for (int s = 0; s < 2; ++s) {
      double top = y + 1 + 3.1 * s, v = values[s];
      double zero = x_of(0);
      if (std::isfinite(v)) {
        double end = x_of(std::clamp(v, low, 100.0));
        out->append(s == 0 ? "<rect class=\"facility\"" : "<rect class=\"efficiency\"");
        put_attrs(out, {{"x", std::min(zero, end)},
                        {"y", top},
                        {"width", std::abs(end - zero)},
                        {"height", 2.8}});
        out->append("/>");
      }
      double end = std::isfinite(v) ? x_of(std::clamp(v, 0.0, 100.0)) : zero;
      put_svg_text(out, end + 1, top + 2.3, 2.6, "start", percent_text(v));
    }
    out->append("</g>\n");
  }
  out->append("</svg></figure>\n");
}

bool numeric_cell(std::string_view s) {
  if (s.empty() || s == kDash || s == "-" || s == "nan" || s == "-nan" || s == "NaN") return true;
  bool digit = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9')
      digit = true;
    else if (!(c == '.' || (c == '%' && i + 1 == s.size()) || ((c == '-' || c == '+') && i == 0)))
      return false;
  }
  return digit;
}

// Where the page goes as it is made: its text so far, handed on to write, where there is
// one, each time it grows past a piece.
struct PageOut {
  static constexpr size_t kPiece = 64 << 10;
  std::string text;
  const std::function<bool(std::string_view)>* write = nullptr;
  bool ok = true;  // every piece handed on was written

  void flush_if_full() {
    if (write != nullptr && text.size() >= kPiece) flush();
  }
  void flush() {
    ok = ok && (*write)(text);
    text.clear();
  }
};

// The CSS of column c (from 0) of table id: aligned right where every cell is a number;
// where a cell holds a blank, wrapped between its words (the others keep a cell on one
// line); the text column wrapped as prose.
void put_column_rules(std::string* out, const char* id, size_t c, bool numeric, bool blanks,
                      bool text) {
  std::string n = std::to_string(c + 1);
  std::string cells = "#" + std::string(id) + " td:nth-child(" + n + ")";
  if (text)
    out->append(cells + "{white-space:normal;overflow-wrap:anywhere;min-width:20mm;width:30%}\n");
  else if (blanks)
    out->append(cells + "{white-space:normal}\n");
  if (numeric) out->append(cells + ",#" + id + " th:nth-child(" + n + "){text-align:right}\n");
}

// The CSS of a table's columns, as put_column_rules says.
void put_number_columns(std::string* out, const char* id, const ReportTable& t) {
  for (size_t c = 0; c < t.header.size(); ++c) {
    bool numeric = !t.rows.empty(), blanks = false;
    for (const auto& row : t.rows)
      if (c < row.size()) {
        numeric = numeric && numeric_cell(row[c]);
        blanks = blanks || row[c].find(' ') != std::string::npos;
      }
    put_column_rules(out, id, c, numeric, blanks, static_cast<int>(c) == t.text_column);
  }
}

constexpr const char* kAttemptsHeader[] = {"student", "attempts: score (finished, UTC)"};

// The CSS of the attempts table's columns, by the same rules: the names, and the attempts,
// whose cells always hold blanks.
void put_attempts_columns(std::string* out, const std::vector<StudentAttempts>& rows) {
  bool numeric = !rows.empty(), blanks = false, listed = false;
  for (const StudentAttempts& r : rows) {
    numeric = numeric && numeric_cell(r.student);
    blanks = blanks || r.student.find(' ') != std::string::npos;
    listed = listed || !r.attempts.empty();
  }
  put_column_rules(out, "attempts", 0, numeric, blanks, false);
  put_column_rules(out, "attempts", 1, !rows.empty() && !listed, listed, false);
}

// A student's attempts, as StudentAttempts says, added to out: the cells of a large page,
// written with no escape to look for, since they are made of digits and words of our own.
void put_attempts_cell(PageOut* page, const std::vector<AttemptMark>& attempts) {
  using namespace std::string_view_literals;
  std::string* out = &page->text;
  if (attempts.empty()) {
    out->append(kDash);
    return;
  }
  DayMemo day;
  for (size_t i = 0; i < attempts.size(); ++i) {
    const AttemptMark& m = attempts[i];
    char text[64 + kTimeTextBytes];
    char* to = text;
    auto put = [&](std::string_view s) { to = std::copy(s.begin(), s.end(), to); };
    if (i > 0) put(", "sv);
    if (m.score >= 0) {
      to = std::to_chars(to, text + sizeof text, m.score).ptr;
      put(" ("sv);
    } else {
      put("unfinished (started "sv);
    }
    to = put_time(std::int64_t{m.minute} * 60, TimeText::kMinutes, &day, to);
    put(m.late ? ") late"sv : ")"sv);
    out->append(text, static_cast<size_t>(to - text));
    page->flush_if_full();
  }
}

// The table of each student's attempts, as put_table writes a table.
void put_attempts_table(PageOut* page, const std::vector<StudentAttempts>& rows) {
  using namespace std::string_view_literals;
  std::string* out = &page->text;
  if (rows.empty()) {
    out->append("<p class=\"none\">No attempt.</p>\n");
    return;
  }
  out->append("<table id=\"attempts\"><thead><tr>");
  for (const char* h : kAttemptsHeader) {
    out->append("<th scope=\"col\">");
    put_text(out, h);
    out->append("</th>");
  }
  out->append("</tr></thead>\n<tbody>\n");
  for (const StudentAttempts& r : rows) {
    out->append("<tr><td>"sv);
    put_value(out, r.student);
    out->append("<td>"sv);
    put_attempts_cell(page, r.attempts);
    out->push_back('\n');
  }
  out->append("</tbody></table>\n");
}

// A table; the end tags that HTML leaves optional are left out of the body's rows, which
// are most of a large page.
void put_table(PageOut* page, const char* id, const ReportTable& t, std::string_view none) {
  std::string* out = &page->text;
  if (t.rows.empty()) {
    out->append("<p class=\"none\">");
    put_text(out, none);
    out->append("</p>\n");
    return;
  }
  out->append("<table id=\"");
  out->append(id);
  out->append("\"><thead><tr>");
  for (const std::string& h : t.header) {
    out->append("<th scope=\"col\">");
    put_text(out, h);
    out->append("</th>");
  }
  out->append("</tr></thead>\n<tbody>\n");
  using namespace std::string_view_literals;  // a literal's length known where it is written
  for (const auto& row : t.rows) {
    out->append("<tr>"sv);
    size_t n = std::max(row.size(), t.header.size());
    for (size_t c = 0; c < n; ++c) {
      out->append("<td>"sv);
      put_value(out, c < row.size() ? std::string_view(row[c]) : std::string_view());
    }
    out->push_back('\n');
    page->flush_if_full();
  }
  out->append("</tbody></table>\n");
}

constexpr std::string_view kStyle =
    R"(:root{color:#111;background:#fff;font:10pt/1.4 "DejaVu Sans","Liberation Sans",Arial,sans-serif}
body{max-width:320mm;margin:8mm auto;padding:0 4mm}
h1{font-size:15pt;margin:0 0 2mm;overflow-wrap:anywhere}
h2{font-size:12.5pt;margin:7mm 0 2mm;break-after:avoid}
ul.notes{margin:0 0 3mm;padding-left:5mm}
table{border-collapse:collapse;width:calc(100% - 0.4mm);margin:0 0.2mm;font-size:9pt}
th,td{border:0.2mm solid #aaa;padding:0.5mm 1.5mm;text-align:left;vertical-align:top;hyphens:none;overflow-wrap:normal;word-break:normal}
td{white-space:nowrap}
thead{display:table-header-group}
thead th{background:#e8e8e8;font-weight:bold}
tr{break-inside:avoid}
p.table-notes{margin:0 0 2mm;font-size:9pt}
table.figures{width:auto;min-width:50%}
table.figures th{font-weight:normal;background:none}
table.figures td{text-align:right}
figure{margin:0 0 3mm;break-inside:avoid}
svg.chart{display:block;width:180mm;max-width:100%;height:auto;font-family:"DejaVu Sans","Liberation Sans",Arial,sans-serif}
svg text{fill:#111}
svg .grid{stroke:#ccc;stroke-width:0.2}
svg .axis{stroke:#111;stroke-width:0.3}
svg .bar{fill:#2a5fa0}
svg .facility{fill:#1f4e8c}
svg .efficiency{fill:#e08a1e}
svg .band{fill:#fde8e8}
svg .sign{fill:#b00000}
svg text.sign-mark{fill:#fff;font-weight:bold}
svg text.dubious-word{fill:#b00000;font-weight:bold}
.legend{margin:0 0 2mm;font-size:9pt}
.key{display:inline-block;width:6mm;height:2.5mm;margin:0 1mm 0 0;vertical-align:middle}
.key~.key{margin-left:3mm}
.key.facility{background:#1f4e8c}
.key.efficiency{background:#e08a1e}
.key.dubious{width:auto;height:auto;color:#b00000;font-weight:bold}
p.none{font-style:italic}
@page{size:A4;margin:15mm}
@media print{
:root{font-size:9pt;-webkit-print-color-adjust:exact;print-color-adjust:exact}
body{max-width:none;margin:0;padding:0}
table{font-size:7.5pt}
th,td{padding:0.4mm 1mm}
}
)";

}  // namespace

namespace {

// The page, into *page_out.
void put_page(const ResultsPage& page, PageOut* page_out) {
  std::string& out = page_out->text;
  out.append(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  put_text(&out, page.title);
  out.append("</title>\n<style>\n");
  out.append(kStyle);
  put_number_columns(&out, "questions", page.questions);
  put_number_columns(&out, "question-figures", page.question_figures);
  put_number_columns(&out, "students", page.students);
  put_attempts_columns(&out, page.attempts);
  out.append("</style>\n</head>\n<body>\n<h1>");
  put_text(&out, page.title);
  out.append("</h1>\n");
  if (!page.notes.empty()) {
    out.append("<ul class=\"notes\">\n");
    for (const std::string& n : page.notes) {
      out.append("<li>");
      put_text(&out, n);
      out.append("</li>\n");
    }
    out.append("</ul>\n");
  }

  out.append("<section id=\"summary\">\n<h2>Summary</h2>\n");
  if (page.summary.empty()) {
    out.append("<p class=\"none\">No figures: no attempt counts.</p>\n");
  } else {
    out.append("<table class=\"figures\"><tbody>\n");
    for (const ReportFigure& f : page.summary) {
      out.append("<tr><th scope=\"row\">");
      put_text(&out, f.name);
      out.append("</th><td>");
      put_value(&out, f.value);
      out.append("</td></tr>\n");
    }
    out.append("</tbody></table>\n");
  }
  out.append("</section>\n");

  out.append("<section id=\"grade-distribution\">\n<h2>Grade distribution</h2>\n");
  if (page.grade_distribution.empty())
    out.append("<p class=\"none\">No finished attempt.</p>\n");
  else
    put_grade_chart(&out, page.grade_distribution);
  out.append("</section>\n");

  out.append("<section id=\"question-chart\">\n<h2>Facility and discriminative efficiency</h2>\n");
  if (page.question_chart.empty()) {
    out.append("<p class=\"none\">No question was answered.</p>\n");
  } else {
    double low = 0;
    for (const QuestionChartRow& r : page.question_chart)
      if (std::isfinite(r.efficiency) && r.efficiency < low) low = r.efficiency;
    low = std::max(-100.0, std::floor(low / 25) * 25);
    for (size_t first = 0; first < page.question_chart.size(); first += kChartRows)
      put_question_chart(&out, page.question_chart, first,
                         std::min(kChartRows, page.question_chart.size() - first), low);
  }
  out.append("</section>\n");

  out.append("<section>\n<h2>Questions</h2>\n");
  for (const std::string& n : page.question_notes) {
    out.append("<p class=\"table-notes\">");
    put_text(&out, n);
    out.append("</p>\n");
  }
  page_out->flush_if_full();
  put_table(page_out, "questions", page.questions, "No question was answered.");
  out.append("</section>\n<section>\n<h2>Each question&#39;s figures</h2>\n");
  put_table(page_out, "question-figures", page.question_figures, "No question was answered.");
  out.append("</section>\n<section>\n<h2>Students</h2>\n");
  put_table(page_out, "students", page.students, "No student.");
  out.append("</section>\n<section>\n<h2>Attempts</h2>\n");
  put_attempts_table(page_out, page.attempts);
  out.append("</section>\n</body>\n</html>\n");
}

}  // namespace

std::string results_html(const ResultsPage& page) {
  PageOut out;
  size_t cells = 0;
  for (const ReportTable* t : {&page.questions, &page.question_figures, &page.students})
    for (const auto& row : t->rows) {
      cells += row.size() + 1;
      for (const std::string& c : row) cells += c.size();
    }
  for (const StudentAttempts& r : page.attempts) cells += r.student.size() + 6 * r.attempts.size();
  out.text.reserve(16384 + cells * 5 + page.question_chart.size() * 600 +
                   page.grade_distribution.size() * 300);
  put_page(page, &out);
  return std::move(out.text);
}

bool write_results_html(const ResultsPage& page,
                        const std::function<bool(std::string_view)>& write) {
  PageOut out;
  out.write = &write;
  out.text.reserve(PageOut::kPiece + (16 << 10));
  put_page(page, &out);
  out.flush();
  return out.ok;
}

}  // namespace quizgate
