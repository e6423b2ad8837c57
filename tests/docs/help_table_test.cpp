// What a newcomer reads about the settings must be what the bridge reads: the environment table of
// the README against `quillon --help`, which prints the one table the settings reader walks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "process/bridge_process.h"
#include "support/doc_text.h"

namespace quillon {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// The (name, default) pairs of the "Environment" section of the usage text: "IB_HOST=127.0.0.1"
// or "MAX_POSITION (unset)" at the start of each entry.
Rows help_rows(const std::string& help) {
  Rows rows;
  std::istringstream in(help);
  std::string line;
  while (std::getline(in, line) && line.rfind("Environment", 0) != 0) {
  }
  while (std::getline(in, line) && !line.empty()) {
    if (line.rfind("  ", 0) != 0 || line[2] == ' ') continue;  // a continuation line
    std::istringstream cells(line);
    std::string first;
    std::string second;
    cells >> first >> second;
    const auto equals = first.find('=');
    if (equals != std::string::npos) {
      rows.emplace_back(first.substr(0, equals), first.substr(equals + 1));
    } else {
      rows.emplace_back(first, second == "(unset)" ? "unset" : "?" + second);
    }
  }
  return rows;
}

TEST(HelpTable, TheReadmeTableAndHelpNameEverySettingWithTheSameDefaultInTheSameOrder) {
  auto program = testing::spawn_bridge({{"IB_PORT", "9"}}, {"--help"});
  ASSERT_EQ(program->wait_exit(), 0);
  const Rows from_help = help_rows(program->stdout_text());

  Rows from_table;
  for (const SettingEntry& setting : setting_table()) {
    from_table.emplace_back(std::string(setting.name), std::string(setting.default_text));
  }
  EXPECT_EQ(from_help, from_table) << program->stdout_text();

  const Rows from_readme =
      docs::table_rows(docs::source_file("README.md"), "| Variable | Default | Meaning |");
  EXPECT_EQ(from_readme, from_help);
}

}  // namespace
}  // namespace quillon
