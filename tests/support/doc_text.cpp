/*
 * Picks examples and tables out of Markdown with a simple line reader, not a full parser. The
 * fence's info string and the table's header line must match exactly, spaces included. An
 * unreadable file, an absent table or an unknown info string gives an empty result and no error,
 * so a caller that needs a match has to check for one.
 */
#include "support/doc_text.h"

#include <cstdio>
#include <sstream>

namespace quillon::docs {
namespace {

// A last line without a line feed is kept, and a final line feed adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string without_backquotes(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '`') out += c;
  }
  return out;
}

}  // namespace

std::string source_file(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen((std::string(QUILLON_SOURCE_DIR) + "/" + path).c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

std::vector<std::string> fenced_lines(const std::string& markdown, const std::string& info) {
  std::vector<std::string> found;
  bool inside = false;
  bool wanted = false;
  for (const std::string& line : lines_of(markdown)) {
    // A line that begins with three backquotes flips inside, whatever follows them. The info
    // string is compared on the opening fence only, and a closing fence resets wanted.
    if (line.rfind("```", 0) == 0) {
      wanted = !inside && line.substr(3) == info;
      inside = !inside;
      continue;
    }
    if (inside && wanted && !trimmed(line).empty()) found.push_back(line);
  }
  return found;
}

std::vector<std::pair<std::string, std::string>> table_rows(const std::string& markdown,
                                                            const std::string& header) {
  std::vector<std::pair<std::string, std::string>> rows;
  const std::vector<std::string> lines = lines_of(markdown);
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != header) ++i;
  // If the header was not found, i is already at the end and the loop does not run.
  for (i += 2; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i) {  // past the rule row
    std::vector<std::string> cells;
    std::string cell;
    // Starts after the leading bar and stores a cell when its closing bar is reached, so "| `A` |
    // b |" gives "A" and "b", and text after the last bar is dropped.
    for (std::size_t k = 1; k < lines[i].size(); ++k) {
      if (lines[i][k] == '|') {
        cells.push_back(trimmed(without_backquotes(cell)));
        cell.clear();
      } else {
        cell += lines[i][k];
      }
    }
    if (cells.size() >= 2) rows.emplace_back(cells[0], cells[1]);
  }
  return rows;
}

}  // namespace quillon::docs
