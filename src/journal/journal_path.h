// Where the journal lives: the QUILLON_JOURNAL setting resolved against the environment, and the
// private directories it needs. Main thread, at start-up.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "config/settings.h"

namespace quillon::journal {

class JournalPathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The setting "off" (exactly): no journal, nullopt. A path: that path. Absent:
// $XDG_STATE_HOME/quillon/journal.sqlite when XDG_STATE_HOME is an absolute path (the XDG rule:
// a relative one is ignored), else $HOME/.local/state/quillon/journal.sqlite. Throws
// JournalPathError when the default is needed and HOME is not an absolute path either.
std::optional<std::string> resolve_journal_path(const std::optional<std::string>& setting,
                                                const EnvLookup& env);

// Creates the missing directories above `path` with mode 0700 (the journal holds the account's
// trades; nobody else needs to list it). Existing directories are left as they are. Throws
// JournalPathError naming the directory that could not be made.
void make_private_parents(const std::string& path);

}  // namespace quillon::journal
