// Reading the repository's documents as a newcomer reads them: a file's text, and the fenced
// examples and tables in it. Pure functions over text; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillon::docs {

// The whole text of `path` relative to the source tree; empty when it cannot be read.
std::string source_file(const std::string& path);

// The lines of every fenced block whose info string is exactly `info` ("json stdout"), in order,
// empty lines left out.
std::vector<std::string> fenced_lines(const std::string& markdown, const std::string& info);

// The first two cells of every row of the Markdown table whose header row is `header`, with
// backquotes taken off: {"IB_HOST", "127.0.0.1"}.
std::vector<std::pair<std::string, std::string>> table_rows(const std::string& markdown,
                                                            const std::string& header);

}  // namespace quillon::docs
