// The gateway's own link to IB's servers, as its notices tell it: lost (1100, 2110: an order sent
// now may sit in the gateway and never reach IB), then back with its data kept (1102) or lost
// (1101: market data, account updates and P&L must be asked for again). A separate model from the
// session phase, which is our connection to the gateway: the link is the gateway's connection
// beyond it, and a new connection of ours starts with it up (the gateway tells again if not).
// Pure: no lock, no I/O; the gateway session owns the one IbLink under its `_lock`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// What a notice did to the link.
enum class LinkChange {
  None,          // no link notice, or one that changes nothing (1102 while up)
  Lost,          // up until now: signals are refused from here on
  StillLost,     // lost already (1100 repeated, or 2110 after 1100)
  BackKept,      // 1102 while lost: signals are taken again
  BackDataLost,  // 1101: every subscription is asked for again; positions wait for the download
};

class IbLink {
 public:
  // The gateway's error report `code` with its text; LinkChange::None for any other code.
  LinkChange on_report(int code, std::string_view text);
  // A new connection to the gateway: the link is taken as up.
  void on_new_connection() { _lost.reset(); }
  // While lost, the notice that said so ("error 1100"); nullopt while up.
  const std::optional<std::string>& lost_by() const { return _lost; }

 private:
  std::optional<std::string> _lost;
};

// The host's texts. "IB Gateway has lost its connection to IB (error 1100)".
std::string link_lost_text(const std::string& lost_by);
// The "blocked" line of the status while the link is lost.
std::string link_lost_status(const std::string& lost_by);
// The "connected" line when the link is back.
std::string link_back_status(LinkChange change);

}  // namespace quillon
