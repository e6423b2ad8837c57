/*
 * Turns one finished run, handed over as a ReportInput, into two texts: a Markdown summary and an
 * SVG picture. Both builders only read their input and return a string; the caller writes the
 * files. The Markdown goes from totals to a table, then to each invariant with its evidence, then
 * to the events. The picture is made in two passes over the samples: the first finds the value
 * ranges that fix the three panels' scales, the second maps each sample through Axis for x and a
 * Band for y. SVG paints in document order, so whatever is appended later covers what came before.
 */
#include "soak/report.h"

#include <date/date.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace quillon::soak {
namespace {

using namespace std::chrono;

std::string fixed(double v, int decimals = 1) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Works character by character, so the ampersands it adds are not escaped again: "P&L" becomes
// "P&amp;L". Without it a marker text or legend name holding such a character would make the whole
// picture malformed XML.
std::string escape_xml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A bare pipe would end the table cell early and shift the columns after it.
std::string escape_cell(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

// Limits the evidence lines printed per invariant; the table still gives the full number of
// violations.
constexpr int EVIDENCE_SHOWN = 8;

// The picture's x axis: each trading day gets the same width, from 08:00 to 24:00 New York;
// nights and week-ends take no room.
struct Axis {
  // Must be in ascending order: x() takes the first day that ends after the given time.
  std::vector<sys_days> days;
  double left = 70, width = 1060;
  // A time before 08:00 is clamped to the left edge of its column, so a night's events pile up
  // where the next trading day begins; a time past the last day lands on the right edge. With five
  // days a column is 1060 / 5 = 212 wide, so 16:00 New York on the second day has frac 0.5 and x =
  // 70 + 212 * 1.5 = 388.
  double x(UtcTime t) const {
    if (days.empty()) return left;
    const double per_day = width / static_cast<double>(days.size());
    for (std::size_t i = 0; i < days.size(); ++i) {
      const UtcTime from = new_york(days[i], 8, 0);
      const UtcTime to = new_york(days[i] + std::chrono::days{1}, 0, 0);
      if (t < to || i + 1 == days.size()) {
        const double frac =
            std::clamp(duration<double>(t - from) / duration<double>(to - from), 0.0, 1.0);
        return left + per_day * (static_cast<double>(i) + frac);
      }
    }
    return left + width;
  }
};

struct Band {
  double top, height, lo, hi;
  // SVG's y grows downward, so hi maps to the top edge and lo to the bottom. Values outside the
  // range are not clamped and would be drawn outside the panel.
  double y(double v) const {
    if (hi <= lo) return top + height / 2;
    return top + height - (v - lo) / (hi - lo) * height;
  }
};

// Widens the range so that curves do not touch the frame: 20000 to 20100 becomes 19992 to 20108. A
// flat range is first opened by 1 on each side, which keeps the division in Band::y away from
// zero.
Band band_for(double top, double height, double lo, double hi, double pad_fraction = 0.08) {
  if (hi - lo < 1e-9) {
    lo -= 1;
    hi += 1;
  }
  const double pad = (hi - lo) * pad_fraction;
  return {top, height, lo - pad, hi + pad};
}

// With `steps` a value holds until the next point's x and then jumps, as a position does; without
// it the points are joined directly. The points (10,5), (20,5), (30,8) give 10,5 then 30,5 then
// 30,8.
std::string polyline(const std::vector<std::pair<double, double>>& points, const std::string& color,
                     bool steps, double width = 1.5, const std::string& dash = "") {
  if (points.empty()) return "";
  std::string d;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const bool last = i + 1 == points.size();
    // An unchanged value adds no corner, so dropping it leaves the shape as it was. The last point
    // is kept so that the line reaches the end of the run.
    if (steps && i > 0 && !last && points[i].second == points[i - 1].second) continue;
    if (i > 0 && steps) d += fixed(points[i].first) + "," + fixed(points[i - 1].second) + " ";
    d += fixed(points[i].first) + "," + fixed(points[i].second) + " ";
  }
  return "<polyline fill=\"none\" stroke=\"" + color + "\" stroke-width=\"" + fixed(width) + "\"" +
         (dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\"") + " points=\"" + d + "\"/>\n";
}

// Only `text` is escaped. `extra` goes into the tag as it is, so it must be well-formed attributes
// with a leading space.
std::string text_at(double x, double y, const std::string& text, const std::string& extra = "") {
  return "<text x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\"" + extra + ">" + escape_xml(text) +
         "</text>\n";
}

// Keyed by Marker::kind; report_svg draws a kind that is not listed here in black. The legend
// repeats these colours by hand, so a change here needs the same change there.
const std::map<std::string, std::string>& marker_colors() {
  static const std::map<std::string, std::string> colors = {
      {"restart", "#e67e22"}, {"drop", "#f1c40f"},    {"kill", "#c0392b"},   {"stop", "#7f8c8d"},
      {"start", "#27ae60"},   {"refuse", "#8e44ad"},  {"cancel", "#d35400"}, {"pause", "#2980b9"},
      {"settle", "#000000"},  {"fault", "#c0392b"},   {"link", "#16a085"},   {"other", "#e84393"},
      {"version", "#6c5ce7"}, {"reports", "#95a5a6"}, {"state", "#2d3436"}};
  return colors;
}

}  // namespace

std::string report_markdown(const ReportInput& in) {
  std::string md = "# Soak report\n\n";
  int held = 0;
  for (const auto& v : in.verdicts) held += v.held() ? 1 : 0;
  md += "Seed " + std::to_string(in.world.seed) + ", " + std::to_string(in.days.size()) +
        " trading days";
  // front() and back() are undefined on an empty vector, so the date range is left out when there
  // are no days.
  if (!in.days.empty()) {
    md += " (" + date::format("%Y-%m-%d", in.days.front()) + " to " +
          date::format("%Y-%m-%d", in.days.back()) + ")";
  }
  md += ", symbol " + in.world.symbol + ": **" + std::to_string(held) + " of " +
        std::to_string(in.verdicts.size()) + " invariants held**, run took " +
        fixed(in.wall_seconds, 0) + " s.\n\n";
  if (!in.command.empty()) md += "Repeat with `" + in.command + "`.\n\n";
  for (const auto& c : in.counts) md += "- " + c + "\n";
  md += "\n| Invariant | Held | Checks | Violations |\n|---|---|---|---|\n";
  for (const auto& v : in.verdicts) {
    md += "| " + escape_cell(v.name) + " | " + (v.held() ? "yes" : "**no**") + " | " +
          std::to_string(v.checks) + " | " + std::to_string(v.evidence.size()) + " |\n";
  }
  // A relative link: the picture must be saved under this name in the report's own directory.
  md += "\n![the run](soak.svg)\n";
  for (const auto& v : in.verdicts) {
    // The full stop is added here, so a rule's text comes without one.
    md += "\n## " + v.name + (v.held() ? " — held" : " — FAILED") + "\n\n" + v.rule + ".\n";
    if (v.held()) continue;
    // Evidence goes inside a code fence, so its characters are shown as they are and need no
    // escaping.
    md += "\n```\n";
    const int shown = std::min<int>(EVIDENCE_SHOWN, static_cast<int>(v.evidence.size()));
    for (int i = 0; i < shown; ++i) md += v.evidence[static_cast<std::size_t>(i)] + "\n";
    if (static_cast<int>(v.evidence.size()) > shown) {
      md += "... and " + std::to_string(v.evidence.size() - static_cast<std::size_t>(shown)) +
            " more\n";
    }
    md += "```\n";
  }
  md += "\n## Events\n\n";
  for (const auto& m : in.markers) {
    // These times are UTC while the picture's columns follow New York hours: 13:30 UTC in summer
    // time is drawn at 09:30.
    md += "- " + date::format("%Y-%m-%d %H:%M", floor<minutes>(m.at)) + " UTC " + m.text + "\n";
  }
  return md;
}

std::string report_svg(const ReportInput& in) {
  const double W = 1160, H = 572;
  Axis axis;
  axis.days = in.days;
  // The price limits start reversed so that the first sample replaces both. qmax starts at 1 and
  // the P&L limits at 0, so those two panels always contain their zero line, even for a run that
  // never traded.
  double plo = 1e18, phi = -1e18, qmax = 1, mlo = 0, mhi = 0;
  for (const auto& s : in.samples) {
    plo = std::min(plo, s.price);
    phi = std::max(phi, s.price);
    qmax = std::max({qmax, std::fabs(static_cast<double>(s.target)), std::fabs(s.position)});
    // A missing bridge figure counts as 0, which cannot widen the range because 0 is already in
    // it.
    mlo = std::min({mlo, s.month_pnl, s.bridge_month_pnl.value_or(0)});
    mhi = std::max({mhi, s.month_pnl, s.bridge_month_pnl.value_or(0)});
  }
  // Without samples the reversed start values would remain and give an absurd scale.
  if (in.samples.empty()) plo = phi = 0;
  const Band price = band_for(40, 190, plo, phi);
  // Symmetric limits put zero contracts at mid-height, y = 320.
  const Band qty = band_for(260, 120, -qmax, qmax);
  const Band pnl = band_for(410, 110, mlo, mhi);

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(W, 0) +
                    "\" height=\"" + fixed(H, 0) + "\" viewBox=\"0 0 " + fixed(W, 0) + " " +
                    fixed(H, 0) +
                    "\" font-family=\"sans-serif\" font-size=\"11\">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  int held = 0;
  for (const auto& v : in.verdicts) held += v.held() ? 1 : 0;
  svg += text_at(axis.left, 18,
                 "Soak, seed " + std::to_string(in.world.seed) + ", " +
                     std::to_string(in.days.size()) + " days: " + std::to_string(held) + " of " +
                     std::to_string(in.verdicts.size()) + " invariants held",
                 " font-size=\"14\" font-weight=\"bold\"");
  // Day columns; over more than two months of days, a column per week and a label per month.
  const bool long_run = in.days.size() > 45;
  for (std::size_t i = 0; i < in.days.size(); ++i) {
    const double x = axis.x(new_york(in.days[i], 8, 0));
    const bool month_start =
        i == 0 || year_month_day{in.days[i]}.month() != year_month_day{in.days[i - 1]}.month();
    // Compares weekdays instead of looking for Monday, so a week whose Monday is a holiday still
    // starts: Tuesday (2) after Friday (5) counts.
    const bool week_start =
        i == 0 || weekday{in.days[i]}.c_encoding() <= weekday{in.days[i - 1]}.c_encoding();
    if (long_run && !week_start) continue;
    svg += "<line x1=\"" + fixed(x) + "\" y1=\"30\" x2=\"" + fixed(x) + "\" y2=\"525\" stroke=\"" +
           (long_run && month_start ? "#bbb" : "#ddd") + "\"/>\n";
    if (!long_run) {
      svg += text_at(x + 3, 540, date::format("%a %m-%d", in.days[i]), " fill=\"#555\"");
    } else if (month_start) {
      svg += text_at(x + 3, 540, date::format("%b %Y", in.days[i]), " fill=\"#555\"");
    }
  }
  // Panels and their scales.
  struct Panel {
    const Band* band;
    std::string title;
    int decimals;
  };
  for (const Panel& p : {Panel{&price, "price", 2}, Panel{&qty, "contracts", 0},
                         Panel{&pnl, "month P&L (USD)", 0}}) {
    svg += "<rect x=\"" + fixed(axis.left) + "\" y=\"" + fixed(p.band->top) + "\" width=\"" +
           fixed(axis.width) + "\" height=\"" + fixed(p.band->height) +
           "\" fill=\"none\" stroke=\"#999\"/>\n";
    svg += text_at(4, p.band->top + 10, p.title, " fill=\"#333\"");
    // The scale shows the band's padded limits, not the lowest and highest sample.
    svg +=
        text_at(4, p.band->top + p.band->height, fixed(p.band->lo, p.decimals), " fill=\"#777\"");
    svg += text_at(4, p.band->top + 24, fixed(p.band->hi, p.decimals), " fill=\"#777\"");
  }
  svg += "<line x1=\"" + fixed(axis.left) + "\" x2=\"" + fixed(axis.left + axis.width) +
         "\" y1=\"" + fixed(qty.y(0)) + "\" y2=\"" + fixed(qty.y(0)) + "\" stroke=\"#ccc\"/>\n";
  svg += "<line x1=\"" + fixed(axis.left) + "\" x2=\"" + fixed(axis.left + axis.width) +
         "\" y1=\"" + fixed(pnl.y(0)) + "\" y2=\"" + fixed(pnl.y(0)) + "\" stroke=\"#ccc\"/>\n";
  std::vector<std::pair<double, double>> p_pts, t_pts, q_pts, m_pts, b_pts;
  // At most one price point per half pixel and one month dot per two pixels (unless the figure
  // moved), so that a year's picture stays a few hundred kilobytes.
  double last_price_x = -1, last_dot_x = -1, last_dot_y = -1;
  for (const auto& s : in.samples) {
    const double x = axis.x(s.at);
    // Relies on samples in time order, since x must not go back. The start value of -1 lies left
    // of the axis, so the first sample is always taken.
    if (x - last_price_x >= 0.5) {
      p_pts.emplace_back(x, price.y(s.price));
      last_price_x = x;
    }
    // The step curves take every sample; polyline() drops the repeats.
    t_pts.emplace_back(x, qty.y(static_cast<double>(s.target)));
    q_pts.emplace_back(x, qty.y(s.position));
    m_pts.emplace_back(x, pnl.y(s.month_pnl));
    if (s.bridge_month_pnl) {
      const double y = pnl.y(*s.bridge_month_pnl);
      if (x - last_dot_x >= 2 || std::fabs(y - last_dot_y) >= 1) {
        b_pts.emplace_back(x, y);
        last_dot_x = x;
        last_dot_y = y;
      }
    }
  }
  svg += polyline(p_pts, "#34495e", false);
  // The target is drawn wide and the position thin and dashed on top, so both stay visible when
  // they agree.
  svg += polyline(t_pts, "#2980b9", true, 2.5);
  svg += polyline(q_pts, "#e74c3c", true, 1.5, "4,2");
  svg += polyline(m_pts, "#27ae60", true, 2);
  // Dots instead of a line: where the bridge gave no figure there is a gap, not an invented
  // connection.
  for (const auto& [x, y] : b_pts) {
    svg += "<circle cx=\"" + fixed(x) + "\" cy=\"" + fixed(y) + "\" r=\"1.6\" fill=\"#8e44ad\"/>\n";
  }
  // Events: a tick across the top of the panels, coloured by kind, with its text as a tooltip.
  for (const auto& m : in.markers) {
    const auto color = marker_colors().count(m.kind) ? marker_colors().at(m.kind) : "#000";
    const double x = axis.x(m.at);
    // These kinds run through all panels down to 520, half transparent so that the curves show
    // through; the others are short ticks ending at the price panel's top edge.
    const bool strong = m.kind == "restart" || m.kind == "kill" || m.kind == "settle";
    svg += "<line x1=\"" + fixed(x) + "\" x2=\"" + fixed(x) + "\" y1=\"32\" y2=\"" +
           (strong ? "520" : "40") + "\" stroke=\"" + color + "\" stroke-width=\"" +
           (strong ? "1" : "3") + "\" opacity=\"" + (strong ? "0.5" : "1") + "\"><title>" +
           escape_xml(m.text) + "</title></line>\n";
  }
  // Legend.
  double lx = axis.left;
  const std::vector<std::pair<std::string, std::string>> legend = {
      {"#34495e", "price"},
      {"#2980b9", "host target"},
      {"#e74c3c", "broker position"},
      {"#27ae60", "broker month P&L"},
      {"#8e44ad", "bridge realized_pnl_month"},
      {"#e67e22", "gateway restart"},
      {"#c0392b", "kill"},
      {"#7f8c8d", "host close"},
      {"#27ae60", "start"},
      {"#f1c40f", "drop"},
      {"#8e44ad", "refusal"},
      {"#d35400", "broker cancel"},
      {"#2980b9", "stdout paused"},
      {"#000000", "settlement"},
      {"#16a085", "IB link / data farm"},
      {"#e84393", "other client's close"},
      {"#6c5ce7", "version refused"},
      {"#95a5a6", "report faults"},
      {"#2d3436", "halt / resume"}};
  double ly = 547;
  for (const auto& [color, name] : legend) {
    // Text cannot be measured here, so the width is estimated at 5.2 per character plus swatch and
    // gap: "price" takes 14 + 26 + 8 = 48.
    const double w = 14 + 5.2 * static_cast<double>(name.size()) + 8;
    // "settlement" would end at 1173.6, past 1160, and so opens the second row. A third row would
    // put its text at 577, below the picture's height of 572, so added entries need a larger H.
    if (lx + w > W) {  // a second row
      lx = axis.left;
      ly += 11;
    }
    svg += "<rect x=\"" + fixed(lx) + "\" y=\"" + fixed(ly) +
           "\" width=\"10\" height=\"8\" fill=\"" + color + "\"/>\n";
    svg += text_at(lx + 13, ly + 8, name, " font-size=\"9\"");
    lx += w;
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace quillon::soak
