// The fates view of the order records: which orders the gateway refused or ended without being
// asked, and which bracket positions lost their stop. It turns the gateway's reports, once the
// order's record has taken them, into the lines the host must read (a `status` "error" message
// each, written by the caller with the same text as a diagnostic); acknowledgements, warnings and
// the ends the bridge expects give no line. It keeps only what is not one order's: per bracket,
// whether it is closed, why its stop is lost and whether that was said, and the ends held for a
// barrier. Each order's life is its record (orders/order_record.h), read here.
//
// Pure: no lock, no I/O. The order registry (orders/order_registry.h) keeps one beside the
// records, inside the position book's lock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/messages.h"
#include "orders/order_record.h"

namespace quillon {

class OrderFates {
 public:
  // The order joins its bracket (a bracket's entry comes first).
  void placed(const OrderSpec& order);
  // Before the bridge sends its own cancel of `record`: cancelling an exit of a bracket ends the
  // watch over its stop (the position is about to change).
  void cancel_requested(const OrderRecord& record);

  // `record` has just taken an orderStatus report of status `reported` (`text`: the gateway's
  // word for it); `was_closed`: it had ended before. Appends the lines to write.
  // An execution of `record` (its count taken): an entry that executed after its stop was lost
  // leaves a position without a stop, also when no Filled status says so.
  void on_execution(const OrderRecord& record, const OrderRecords& records,
                    std::vector<StatusLine>& lines);
  void on_status(const OrderRecord& record, OrderStatus reported, std::string_view text,
                 bool was_closed, const OrderRecords& records, std::vector<StatusLine>& lines);
  // `record` has just taken an error report refusing it (`cancelled` false) or cancelling it;
  // `report` is "error 201: ...".
  void on_error(const OrderRecord& record, bool cancelled, const std::string& report,
                bool was_closed, const OrderRecords& records, std::vector<StatusLine>& lines);

  // Why `record`'s end is one the bridge expects, as a log line says it after "cancelled": "as
  // asked" (its own cancel), "with its parent order 1001, which executed nothing", "by its OCA
  // group: order 1002 filled"; nullopt for an end nobody here asked for.
  std::optional<std::string> expected_end(const OrderRecord& record,
                                          const OrderRecords& records) const;

  // An exit's end unasked while its OCA sibling still works may be the OCA group at work, its
  // Cancelled overtaking the sibling's fill: it is held until the gateway has answered a request
  // sent after it, every report sent before that answer having come by then. True once after
  // such an end: the caller then asks the gateway for something (the current time).
  bool take_barrier_wanted();
  // The answer came: the held ends whose sibling did not fill meanwhile give their lines now.
  std::vector<StatusLine> on_barrier(const OrderRecords& records);

 private:
  struct Bracket {
    long entry = 0, stop = 0, eod = 0;
    bool closed = false;                   // an exit filled, or the bridge cancelled the exits
    std::optional<std::string> stop_lost;  // why the stop is not working, once it is not
    bool watch_said = false;
  };
  // Ends held until the next barrier (see take_barrier_wanted).
  struct Held {
    long id = 0;
    StatusKind kind;
    std::string what, cause;
  };

  // The order ended as the bridge expected: its own cancel, its parent gone, its OCA sibling
  // filled (see expected_end).
  bool end_expected(const OrderRecord& record, const OrderRecords& records) const {
    return expected_end(record, records).has_value();
  }
  // `oca_possible`: a cancel, which the OCA group may have made (not a refusal or Inactive).
  void ended_unasked(const OrderRecord& record, bool was_closed, const StatusKind& kind,
                     const std::string& what, const std::string& cause, bool oca_possible,
                     const OrderRecords& records, std::vector<StatusLine>& lines);
  // The lines of an order ended unasked, and the lost stop of its bracket.
  void lost(const OrderRecord& record, const StatusKind& kind, const std::string& what,
            const std::string& cause, const OrderRecords& records, std::vector<StatusLine>& lines);
  // The exit's OCA sibling is still working, not asked to cancel.
  bool sibling_live(const OrderRecord& record, const OrderRecords& records) const;
  long sibling(const OrderRecord& record) const;
  void watch(Bracket& bracket, const OrderRecords& records, std::vector<StatusLine>& lines);

  std::map<long, Bracket> _brackets;  // by the entry's ID
  std::vector<Held> _held;
  bool _barrier_wanted = false;
};

}  // namespace quillon
