/*
 * Finds the journal's path, opens its database and builds the Journal with callbacks that report
 * later trouble to the host. A standard exception on the way gives a result without a journal, so
 * start-up can go on, and `unavailable` tells such a failure from a journal switched off. The
 * callbacks keep references to `out` and `clock`, so both must live as long as a callback can run.
 */
#include "app/bridge_journal.h"

#include <cstdint>
#include <exception>
#include <string>

#include "host/messages.h"
#include "journal/journal_open.h"
#include "journal/journal_path.h"

namespace quillon {
namespace {

// The same sentence goes to both readers: people on stderr, and the host as a status line whose
// kind tells the cases apart.
void report_problem(Output& out, const StatusKind& kind, const std::string& sentence) {
  out.log(sentence);
  out.emit(status_message(kind, sentence));
}

}  // namespace

// A path that cannot be resolved gives nullopt just as "off" does. open_bridge_journal therefore
// resolves it itself, to keep the two apart and report the reason.
std::optional<std::string> bridge_journal_path(const Settings& settings, const EnvLookup& env) {
  try {
    return journal::resolve_journal_path(settings.QUILLON_JOURNAL, env);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

BridgeJournal open_bridge_journal(const Settings& settings, const EnvLookup& env, Output& out,
                                  const Clock& clock) {
  const BridgeJournal none{nullptr, true};
  std::optional<std::string> path;
  try {
    path = journal::resolve_journal_path(settings.QUILLON_JOURNAL, env);
  } catch (const std::exception& e) {
    report_problem(out, status_kind::JOURNAL_UNAVAILABLE,
                   std::string(e.what()) + "; no journal this run");
    return none;
  }
  if (!path) {
    out.log("Journal off (QUILLON_JOURNAL=off)");
    // The default result leaves `unavailable` false, since a journal switched off is not a
    // failure.
    return {};
  }
  journal::OpenedJournal opened;
  try {
    opened = journal::open_journal(*path, clock);
  } catch (const std::exception& e) {
    report_problem(out, status_kind::JOURNAL_UNAVAILABLE,
                   "Journal " + *path + " cannot be opened: " + e.what() + "; no journal this run");
    return none;
  }
  // Reported before the database is tested, so the reasons reach the host whether or not a journal
  // was opened.
  for (const auto& problem : opened.problems) {
    report_problem(out, status_kind::JOURNAL_FAULT, problem);
  }
  if (!opened.db) return none;
  journal::JournalCallbacks callbacks;
  // The callbacks copy this string, because `path` is gone once this function returns.
  const std::string file = *path;
  callbacks.on_write_failed = [&out, file](const std::string& message) {
    // Trading goes on; what is queued stays queued and is tried again.
    report_problem(out, status_kind::JOURNAL_WRITE_FAILED,
                   "Journal " + file + " cannot be written (" + message +
                       "); trading goes on and the rows are kept for a later write");
  };
  // Recovery goes to stderr only; unlike the failure, it sends the host no status line.
  callbacks.on_write_recovered = [&out, file] {
    out.log("Journal " + file + " is written again; nothing queued was lost");
  };
  callbacks.on_rows_dropped = [&out, file] {
    report_problem(out, status_kind::JOURNAL_ROWS_DROPPED,
                   "Journal " + file +
                       " cannot keep up: " + std::to_string(journal::MAX_QUEUED_WRITES) +
                       " rows wait to be written; new rows are dropped and lost until it "
                       "is written again");
  };
  // `dropped` is the count the journal passes in, and it states how many rows the file lacks.
  callbacks.on_drops_ended = [&out, file](std::uint64_t dropped) {
    out.log("Journal " + file + " takes rows again; " + std::to_string(dropped) +
            " rows were dropped and are not in it");
  };
  // Returns the database to write to from now on. A null result means none could be opened, and
  // rows then go on to the file already open, as the host is told.
  callbacks.on_file_lost = [&out, file, &clock]() -> std::unique_ptr<journal::Db> {
    // As at start-up: a new file, or the one that took its place (moved aside if damaged).
    journal::OpenedJournal next = journal::open_journal(file, clock);
    const std::string lost = "Journal " + file +
                             " is no longer the file the bridge opened (deleted, moved or "
                             "replaced while it ran)";
    if (next.db) {
      report_problem(out, status_kind::JOURNAL_REPLACED,
                     lost + ": the journal at its path takes the rows from now on");
    } else {
      report_problem(out, status_kind::JOURNAL_REPLACED,
                     lost +
                         " and no journal can be had there; rows go on to the file "
                         "opened");
    }
    // Follows the sentence about the lost file, so the host learns what happened before the
    // details of the reopening.
    for (const auto& problem : next.problems) {
      report_problem(out, status_kind::JOURNAL_FAULT, problem);
    }
    // The move is required: `next.db` is a member, not a local variable, so a plain return would
    // try to copy the unique_ptr.
    return std::move(next.db);
  };
  try {
    // The path is logged only after the Journal is built, so that line means it is in use; an
    // exception from building it ends like a failed opening.
    auto made = std::make_shared<journal::Journal>(std::move(opened.db), *path, callbacks);
    out.log("Journal: " + *path);
    return {made, false};
  } catch (const std::exception& e) {
    report_problem(out, status_kind::JOURNAL_UNAVAILABLE,
                   "Journal " + *path + " cannot be read: " + e.what() + "; no journal this run");
    return none;
  }
}

}  // namespace quillon
