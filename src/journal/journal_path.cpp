/*
 * Picks the journal's path from the setting or two environment variables, and separately makes the
 * directories above a path.
 */
#include "journal/journal_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace quillon::journal {

// The order is fixed: setting, XDG_STATE_HOME, then HOME. An unset, empty or relative variable
// just passes to the next source.
std::optional<std::string> resolve_journal_path(const std::optional<std::string>& setting,
                                                const EnvLookup& env) {
  if (setting) {
    if (*setting == "off") return std::nullopt;
    return *setting;
  }
  const auto xdg = env("XDG_STATE_HOME");
  if (xdg && !xdg->empty() && (*xdg)[0] == '/') return *xdg + "/quillon/journal.sqlite";
  const auto home = env("HOME");
  if (home && !home->empty() && (*home)[0] == '/') {
    return *home + "/.local/state/quillon/journal.sqlite";
  }
  throw JournalPathError(
      "No place for the journal: neither XDG_STATE_HOME nor HOME is an absolute path "
      "(set QUILLON_JOURNAL to a file, or to off)");
}

void make_private_parents(const std::string& path) {
  // Each prefix ending before a '/' is a directory to have; the root and "." need nothing.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    // mkdir makes one level at a time, so prefixes go shortest first: "/a//b/j" tries "/a", skips
    // "/a/" and tries "/a//b". The last component is the file and is never made here.
    const std::string dir = path.substr(0, slash);
    if (dir.empty() || dir.back() == '/') continue;
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) continue;
    throw JournalPathError("Cannot create the journal directory " + dir + ": " +
                           std::strerror(errno));
  }
}

}  // namespace quillon::journal
