// The program's arguments. A host starts `quillon` with none and drives it through its pipes;
// people may ask for the version or the usage. Main thread, before anything else runs.
#pragma once

#include <optional>
#include <string>

namespace quillon {

// "quillon <version>" and a line feed.
std::string version_text();

// What the program is, how a host runs it, and the environment it reads (every variable of
// setting_table(), with its default). The manual page quillon(1) is made from this text.
std::string usage_text();

// Runs `report` (app/report_command.h). Answers `--version` and `--help` (or `-h`) on stdout (exit
// status 0, or 1 when stdout cannot take the text); any other argument, or more than one, gets a
// diagnostic and the usage on stderr and exit status 2, with nothing on stdout. nullopt when there
// are no arguments: the bridge runs.
std::optional<int> answer_command_line(int argc, const char* const* argv);

}  // namespace quillon
