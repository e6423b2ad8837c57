#include "app/bridge_journal.h"

#include <exception>
#include <string>

#include "host/messages.h"
#include "journal/journal_open.h"
#include "journal/journal_path.h"

namespace quillon {
namespace {

void report_problem(Output& out, const std::string& sentence) {
  out.log(sentence);
  out.emit(status_message(status_kind::JOURNAL_FAULT, sentence));
}

}  // namespace

std::shared_ptr<journal::Journal> open_bridge_journal(const Settings& settings,
                                                      const EnvLookup& env, Output& out,
                                                      const Clock& clock) {
  std::optional<std::string> path;
  try {
    path = journal::resolve_journal_path(settings.QUILLON_JOURNAL, env);
  } catch (const std::exception& e) {
    report_problem(out, std::string(e.what()) + "; no journal this run");
    return nullptr;
  }
  if (!path) {
    out.log("Journal off (QUILLON_JOURNAL=off)");
    return nullptr;
  }
  journal::OpenedJournal opened;
  try {
    opened = journal::open_journal(*path, clock);
  } catch (const std::exception& e) {
    report_problem(out,
                   "Journal " + *path + " cannot be opened: " + e.what() + "; no journal this run");
    return nullptr;
  }
  for (const auto& problem : opened.problems) report_problem(out, problem);
  if (!opened.db) return nullptr;
  journal::JournalCallbacks callbacks;
  const std::string file = *path;
  callbacks.on_write_failed = [&out, file](const std::string& message) {
    // Trading goes on; what is queued stays queued and is tried again.
    report_problem(out, "Journal " + file + " cannot be written (" + message +
                            "); trading goes on and the rows are kept for a later write");
  };
  callbacks.on_write_recovered = [&out, file] {
    out.log("Journal " + file + " is written again; nothing queued was lost");
  };
  try {
    auto made = std::make_shared<journal::Journal>(std::move(opened.db), *path, callbacks);
    out.log("Journal: " + *path);
    return made;
  } catch (const std::exception& e) {
    report_problem(out,
                   "Journal " + *path + " cannot be read: " + e.what() + "; no journal this run");
    return nullptr;
  }
}

}  // namespace quillon
