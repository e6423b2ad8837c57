// The diagnostic for a request our TWS client refused (not connected, a text the protocol cannot
// carry, a failed write): written as the gateway's own error reports are, "ERROR reqId=<id>
// code=<code>: <text>", under the id IB's clients report it with (the order ID for placeOrder,
// the ticker ID for reqMktData, -1 otherwise). Any thread; it only queues the line, so it may be
// called with no lock held, as every request is made.
#pragma once

#include "host/output.h"
#include "tws/request_outcome.h"

namespace quillon {

// Logs the refusal; a request that went out writes nothing. Returns outcome.sent().
bool log_refused(Output& out, long id, const tws::RequestOutcome& outcome);

}  // namespace quillon
