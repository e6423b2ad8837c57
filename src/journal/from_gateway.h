// The journal's rows made from what the gateway reports and what the bridge sends: pure
// conversions, no I/O, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/clock.h"
#include "journal/journal_records.h"
#include "tws/records.h"

namespace quillon::journal {

// An execution's time as the gateway writes it: with a zone name ("20260115 09:32:07
// US/Eastern", any name of the system's time-zone rules), with a numeric offset ("20260115
// 09:32:07 -0500", "-05:00"), in UTC ("20260115 14:32:07 UTC", the dash form "20260115-14:32:07"),
// or without a zone (taken as UTC, as the gateway's zone-less form is). nullopt for a zone not
// known or a text that is no time at all. The first call with a zone name reads the rules.
std::optional<UtcMicros> parse_execution_time(std::string_view text);

// The execution's row; its time is `received` when its own text cannot be read.
ExecutionRecord execution_record(const std::string& account, const tws::Contract& contract,
                                 const tws::Execution& execution, UtcMicros received);

// The row of an order the bridge has sent. Its role follows from the bridge's own order
// templates: a child is a bracket exit (its stop a STP), an order held for its chain (transmit
// off) is a bracket's entry, anything else the one order of a position change.
OrderSentRecord order_sent_record(const std::string& account, long client_id,
                                  const tws::Contract& contract, const tws::Order& order,
                                  UtcMicros sent);

}  // namespace quillon::journal
