/*
 * Carries out halt, resume and state against the journal file and returns the texts and exit
 * status. Halt and resume reduce to a trading mode plus a flatten flag, which are written through
 * a writable connection; state takes a read-only one and returns before any write. Nothing here
 * talks to a bridge directly: the journal row is the only channel. Usage errors return 2 before
 * the journal is looked up, and exceptions from the journal steps return 1.
 */
#include "app/state_command.h"

#include <date/date.h>
#include <sqlite3.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "journal/journal_open.h"
#include "journal/journal_path.h"
#include "journal/journal_schema.h"
#include "journal/trading_state.h"

namespace quillon {
namespace {

using journal::TradingMode;

constexpr const char* USAGE =
    "Usage: quillon halt [--reduce-only | --flatten]\n"
    "       quillon resume\n"
    "       quillon state\n";

StateRun usage_error(const std::string& complaint) {
  return {2, "", "[quillon] " + complaint + "\n" + USAGE};
}

// An existing file is opened as it is (brought forward to this schema, never moved aside: that
// is the bridge's to decide); a missing one is made as the bridge makes it.
std::unique_ptr<journal::Db> open_for_writing(const std::string& path, const Clock& clock) {
  // The two cases report failure differently: open_journal hands back a null db with a list of
  // problems, while the direct open below throws. Both leave this function as a runtime_error, so
  // the caller needs one catch.
  if (!std::filesystem::exists(path)) {
    journal::OpenedJournal opened = journal::open_journal(path, clock);
    if (!opened.db) {
      // Only the first problem is passed on; the generic text covers an empty list, on which
      // front() would be undefined.
      throw std::runtime_error(opened.problems.empty() ? "Journal " + path + " cannot be made"
                                                       : opened.problems.front());
    }
    return std::move(opened.db);
  }
  try {
    // Without SQLITE_OPEN_CREATE, a file that disappears after the exists test makes the open fail
    // instead of leaving an empty database. NOMUTEX drops SQLite's own locking of the connection,
    // which must therefore stay on one thread at a time.
    auto db = std::make_unique<journal::Db>(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    // Set before migrate, so that the migration too waits for a lock held by another connection,
    // such as a running bridge's, rather than failing at once.
    db->set_busy_timeout(journal::BUSY_TIMEOUT_MS);
    journal::migrate(*db, clock.utc_now());
    return db;
  } catch (const std::exception& e) {
    throw std::runtime_error("Journal " + path + " cannot be written: " + e.what());
  }
}

std::string state_text(const journal::CommandedState& state) {
  std::string text = std::string(journal::mode_word(state.mode)) + "\n";
  // An empty changed_at means that no command has set the state yet, so there is no time to show.
  if (state.changed_at) {
    // Fractions of a second are cut, not rounded: 12:00:05.9 is shown as 12:00:05.
    text += "Set at " +
            date::format("%Y-%m-%d %H:%M:%S UTC", floor<std::chrono::seconds>(*state.changed_at)) +
            ".";
  } else {
    text += "Never set: a bridge takes every signal its limits allow.";
  }
  return text +
         " A running bridge's own limits of the day (MAX_DAILY_LOSS, MAX_ORDERS_PER_DAY) may "
         "make it reduce as well; its status lines say so.\n";
}

}  // namespace

// The verb must be one of the three: only "halt" and "state" are tested by name, and whatever else
// gets past the argument checks is carried out as resume.
StateRun run_state_command(const std::string& verb, const std::vector<std::string>& args,
                           const EnvLookup& env, const Clock& clock) {
  // Help counts only as the sole word; "halt --help --flatten" falls through to the check for too
  // many options.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return {0, USAGE, ""};
  // These starting values are already what resume writes; only halt changes them.
  TradingMode mode = TradingMode::Active;
  bool flatten = false;
  if (verb == "halt") {
    mode = TradingMode::Halted;
    if (args.size() > 1) return usage_error("halt takes at most one option");
    if (args.size() == 1 && args[0] == "--reduce-only") {
      mode = TradingMode::Reducing;
    } else if (args.size() == 1 && args[0] == "--flatten") {
      flatten = true;
    } else if (args.size() == 1) {
      return usage_error("Unknown halt argument: " + args[0]);
    }
  } else if (!args.empty()) {
    return usage_error(verb + " takes no argument");
  }
  try {
    const std::optional<std::string> setting = env("QUILLON_JOURNAL");
    // Set but empty is refused here, before the path is resolved, and so is kept apart from a
    // variable that is not set.
    if (setting && setting->empty()) {
      return {1, "", "[quillon] QUILLON_JOURNAL must be a file path or off, got \"\"\n"};
    }
    const std::optional<std::string> path = journal::resolve_journal_path(setting, env);
    if (!path) {
      return {1, "",
              "[quillon] The journal is off (QUILLON_JOURNAL=off): the trading state is kept in "
              "the journal, so without one it is always active and " +
                  verb + " cannot " + (verb == "state" ? "show" : "set") +
                  " it; stop the bridge (shutdown) to stop its trading\n"};
    }
    if (verb == "state") {
      auto db = journal::open_journal_read_only(*path);
      return {0, state_text(journal::read_trading_state(*db)) + "Journal: " + *path + "\n", ""};
    }
    // Must be read before open_for_writing, which creates a missing file; afterwards the test
    // would be false every time and the note about a new journal would be lost.
    const bool made = !std::filesystem::exists(*path);
    auto db = open_for_writing(*path, clock);
    // flatten can be true only together with Halted, since the option that sets it leaves the mode
    // as halt chose it.
    journal::write_trading_state(*db, mode, flatten, clock.utc_now());
    std::string said;
    switch (mode) {
      case TradingMode::Halted:
        said = flatten ? "Trading halted, and a flatten asked for: a bridge running on this "
                         "journal takes no more signals, cancels every working order of its "
                         "client ID and closes every position of its CONTRACTS within a second "
                         "(once connected). A bridge started later starts halted and does not "
                         "flatten.\n"
                       : "Trading halted: a bridge running on this journal takes no signal from "
                         "within a second, and one started later starts halted. Working orders "
                         "stay as they are (quillon halt --flatten cancels them and closes the "
                         "positions).\n";
        break;
      case TradingMode::Reducing:
        said =
            "Trading reducing: a bridge running on this journal takes only signals that bring a "
            "position toward zero, from within a second; one started later starts so.\n";
        break;
      case TradingMode::Active:
        said =
            "Trading active: a bridge running on this journal takes signals again within a "
            "second, within the limits of its day.\n";
        break;
    }
    // No bridge has used that file: the person may have meant another (QUILLON_JOURNAL).
    const std::string note =
        made ? "No journal was at " + *path +
                   ": a new one was made, so no bridge runs on it now; one started on it starts "
                   "in this state. A bridge with another QUILLON_JOURNAL is not affected.\n"
             : "";
    return {0, said + note + "Journal: " + *path + "\n", ""};
  } catch (const std::exception& e) {
    return {1, "", std::string("[quillon] ") + e.what() + "\n"};
  }
}

}  // namespace quillon
