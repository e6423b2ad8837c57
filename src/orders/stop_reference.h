// The price a new bracket's stop is measured from, and the check of that stop against the entry's
// own fill. Pure functions of plain numbers (ages on the monotonic clock, in seconds); called by
// the trader on the main thread and by the order registry under the position book's lock.
#pragma once

#include <optional>
#include <string>

namespace quillon {

// A last price older than this no longer stands for the market. A live front-month stream of the
// traded index futures carries several trades a second in the day session and some every few
// seconds overnight, so a minute without any trade means the stream has stopped (a data farm
// lost, a subscription refused), not that the market is quiet. Over a minute the index moves a
// few points (NQ: about 6 points at 1 % a day), about 1 % of the stop distance (the ATR, about
// 470 points): a price within the bound puts the stop where it was meant.
inline constexpr double FRESH_PRICE_AGE = 60.0;  // seconds

enum class AnchorSource {
  Feed,       // the feed's last price, received within the bound
  Signal,     // the signal's "price": no feed price, or only an older one
  StaleFeed,  // the feed's last price, older than the bound, for want of a signal price
  None,       // no price at all: no bracket
};

struct StopAnchor {
  double price = 0.0;
  AnchorSource source = AnchorSource::None;
};

// The freshest price known: the feed's when it is at most `max_age` old, else the signal's, else
// the feed's older one. A feed price of 0 is no price; a signal price that is not above 0 is none
// either when a feed price is there to fall back on (alone, it is the anchor, and the entry stops
// for want of a price). `feed_age` is how long ago the feed's price was received.
StopAnchor choose_stop_anchor(std::optional<double> feed_price, double feed_age,
                              std::optional<double> signal_price, double max_age = FRESH_PRICE_AGE);

// A stop on the wrong side of the market the entry filled at: a long's at or above its fill, a
// short's at or below. Such a stop triggers at once and closes the position it was to protect.
bool stop_on_wrong_side(bool long_entry, double stop_price, double fill_price);

// The host's line for such a stop: "MNQ stop 21526.25 (order 1002 of bracket 1001) is at or above
// the long entry's fill at 21050.25: it triggers at once".
std::string wrong_side_stop_text(const std::string& sym, bool long_entry, double stop_price,
                                 double fill_price, long stop_id, long entry_id);

}  // namespace quillon
