// The fate of every order the bridge placed, as the gateway reports it: which orders the gateway
// refused or ended without being asked, and which bracket positions lost their stop. It turns the
// gateway's reports into the lines the host must read (a `status` "error" message each, written by
// the caller with the same text as a diagnostic); acknowledgements and warnings give no line.
//
// Pure: no lock, no I/O. The order book (orders/order_book.h) keeps one under its lock: the main
// thread registers orders and cancel requests, the reader thread (and the main thread, for our
// client's own "not sent" reports) feeds the gateway's reports. Grows by one small record per order
// placed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

enum class OrderRole { Single, Entry, Stop, EndOfDay };

struct PlacedOrder {
  long id = 0;
  std::string side;  // BUY or SELL
  std::int64_t qty = 0;
  std::string symbol;
  std::string type;  // MKT or STP
  OrderRole role = OrderRole::Single;
  long bracket = 0;  // the entry's ID for the three orders of a bracket, else 0
};

class OrderFates {
 public:
  // Before the order is sent, so that an early report finds it. A bracket's entry comes first.
  void placed(const PlacedOrder& order);
  // The exits of a bracket entered elsewhere (an earlier process), found working with the entry
  // filled: followed from now on like the bridge's own. Orders already known stay as they are.
  // `exit_side` and `qty` are the exits'.
  void adopted(const std::string& symbol, long entry, long stop, long eod,
               const std::string& exit_side, std::int64_t qty);
  // Before the bridge sends its own cancel: the order's end is then expected. Cancelling an exit
  // of a bracket ends the watch over its stop (the position is about to change).
  void cancel_requested(long id);

  // An error report carrying an order ID. The lines to write, in order (mostly none).
  std::vector<std::string> on_error(long id, int code, std::string_view text);
  // An orderStatus report; `filled` is the cumulative quantity filled.
  std::vector<std::string> on_status(long id, std::string_view status, double filled);

  // An exit's end unasked while its OCA sibling still works may be the OCA group at work, its
  // Cancelled overtaking the sibling's fill: it is held until the gateway has answered a request
  // sent after it, every report sent before that answer having come by then. True once after
  // such an end: the caller then asks the gateway for something (the current time).
  bool take_barrier_wanted();
  // The answer came: the held ends whose sibling did not fill meanwhile give their lines now.
  std::vector<std::string> on_barrier();

  // "error 504: Not connected" when our own client refused to send the order, else nullopt.
  std::optional<std::string> not_sent(long id) const;

  // "Order 1002 SELL 2 MNQ STP (stop of bracket 1001)"; "Order 7" for an order not placed here.
  std::string describe(long id) const;

 private:
  struct Fate {
    PlacedOrder order;
    bool cancel_requested = false;
    bool ended = false;  // filled, refused, cancelled or not sent: nothing more to say
    double filled = 0;
    std::optional<std::string> not_sent;
  };
  struct Bracket {
    long entry = 0, stop = 0, eod = 0;
    bool closed = false;                   // an exit filled, or the bridge cancelled the exits
    std::optional<std::string> stop_lost;  // why the stop is not working, once it is not
    bool watch_said = false;
  };

  // The order ended as the bridge expected: its own cancel, its parent gone, its OCA sibling
  // filled.
  bool end_expected(const Fate& fate) const;
  // `oca_possible`: a cancel, which the OCA group may have made (not a refusal or Inactive).
  std::vector<std::string> ended_unasked(Fate& fate, const std::string& what,
                                         const std::string& cause, bool oca_possible = false);
  // The lines of an order ended unasked, and the lost stop of its bracket.
  std::vector<std::string> lost(const Fate& fate, const std::string& what,
                                const std::string& cause);
  // The exit's OCA sibling is still working, not asked to cancel.
  bool sibling_live(const Fate& fate) const;
  void watch(Bracket& bracket, std::vector<std::string>& lines);

  std::map<long, Fate> _orders;
  std::map<long, Bracket> _brackets;  // by the entry's ID
  // Ends held until the next barrier (see take_barrier_wanted).
  struct Held {
    long id = 0;
    std::string what, cause;
  };
  std::vector<Held> _held;
  bool _barrier_wanted = false;
};

}  // namespace quillon
