/*
 * Ranks the prices a stop can be measured from, then compares the stop with the entry's actual
 * fill, which may lie far enough from the anchor to put the stop on the wrong side.
 */
#include "orders/stop_reference.h"

#include "host/json.h"

namespace quillon {

StopAnchor choose_stop_anchor(std::optional<double> feed_price, double feed_age,
                              std::optional<double> signal_price, double max_age) {
  // Dropped here, a zero can win neither as the fresh price nor as the stale one.
  if (feed_price && *feed_price == 0.0) feed_price.reset();
  if (feed_price && feed_age <= max_age) return {*feed_price, AnchorSource::Feed};
  // NaN and infinity pass on, to fail where the stop is snapped, as an unusable value should.
  const bool signal_usable = signal_price && !(*signal_price <= 0.0);
  if (signal_usable) return {*signal_price, AnchorSource::Signal};
  // With a feed price of 21000 aged 90 seconds and a signal price of -1, the default bound gives
  // 21000 as StaleFeed.
  if (feed_price) return {*feed_price, AnchorSource::StaleFeed};
  if (signal_price) return {*signal_price, AnchorSource::Signal};
  return {0.0, AnchorSource::None};
}

bool stop_on_wrong_side(bool long_entry, double stop_price, double fill_price) {
  // Equality counts as wrong for both sides: a stop exactly at the fill is already reached.
  return long_entry ? stop_price >= fill_price : stop_price <= fill_price;
}

std::string wrong_side_stop_text(const std::string& sym, bool long_entry, double stop_price,
                                 double fill_price, long stop_id, long entry_id) {
  std::string stop_text;
  json::append_real(stop_text, stop_price);
  std::string fill_text;
  json::append_real(fill_text, fill_price);
  return sym + " stop " + stop_text + " (order " + std::to_string(stop_id) + " of bracket " +
         std::to_string(entry_id) + ") is at or " + (long_entry ? "above" : "below") + " the " +
         (long_entry ? "long" : "short") + " entry's fill at " + fill_text +
         ": it triggers at once";
}

}  // namespace quillon
