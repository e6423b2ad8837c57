// The gateway's link to IB (see ib_link.h).
#include "broker/ib_link.h"

namespace quillon {

namespace {

constexpr int LINK_LOST = 1100;
constexpr int LINK_BACK_DATA_LOST = 1101;
constexpr int LINK_BACK_DATA_KEPT = 1102;
constexpr int SERVER_LINK_BROKEN = 2110;

}  // namespace

LinkChange IbLink::on_report(int code, std::string_view /*text*/) {
  switch (code) {
    case LINK_LOST:
    case SERVER_LINK_BROKEN: {
      // The first notice stays the recorded cause: 2110 after 1100 leaves "error 1100" in `_lost`,
      // and the caller gets StillLost, so one loss can be told once.
      if (_lost) return LinkChange::StillLost;
      _lost = "error " + std::to_string(code);
      return LinkChange::Lost;
    }
    case LINK_BACK_DATA_KEPT:
      // A 1102 while the link is up must not announce a return that follows no loss.
      if (!_lost) return LinkChange::None;
      _lost.reset();
      return LinkChange::BackKept;
    case LINK_BACK_DATA_LOST:
      // Whatever the bridge knew of the link: the gateway's data is gone, and is asked for again.
      _lost.reset();
      // Unlike 1102, this is returned even when no loss was recorded, since the subscriptions need
      // renewing either way.
      return LinkChange::BackDataLost;
    default:
      return LinkChange::None;
  }
}

std::string link_lost_text(const std::string& lost_by) {
  return "IB Gateway has lost its connection to IB (" + lost_by + ")";
}

std::string link_lost_status(const std::string& lost_by) {
  return link_lost_text(lost_by) +
         ": orders sent now may never reach IB; signals are refused until it is back";
}

std::string link_back_status(LinkChange change) {
  // Any value but BackDataLost gets the 1102 text, so pass only BackKept or BackDataLost.
  if (change == LinkChange::BackDataLost) {
    return "IB Gateway's connection to IB is back (error 1101): its data was lost; market data, "
           "account updates and P&L are asked for again";
  }
  return "IB Gateway's connection to IB is back (error 1102): its data was kept";
}

}  // namespace quillon
