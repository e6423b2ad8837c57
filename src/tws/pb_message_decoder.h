// Turns one protobuf payload from the server (message id above 200, server version 201 and later)
// into the same EWrapper callbacks the text protocol makes for the same message. The payload is
// parsed whole and checked before any callback runs, so a message that does not decode delivers
// nothing; fields the schema lacks are skipped by their wire type, ids the bridge does not use
// are skipped whole.
//
// Presence (absent is not zero): an absent field is given the value that says "not known" where
// the callback has one (UNSET_DOUBLE for prices, money and quantities, UNSET_INTEGER for tick
// types and other counts, -1 for request ids, "" for texts, false for flags), as IB's official
// client reports it, with these choices where the official client reports a zero that the bridge
// would take for a real one:
//   - money and prices of a position, an execution and a commission report: UNSET_DOUBLE (the
//     official client says 0.0); the bridge shows such a value as not available;
//   - a tickPrice without its attribute bits: none set (the official client sets all three);
//   - an error without its id: -1, a message of the system (the official client says 0);
//   - a nextValidId without its id: the message does not decode (there is no order id to use).
// An openOrder without its contract, order or order state, a position without its contract and
// an execution without its contract or execution do not decode either: the official client drops
// them without a word, and an order or a fill must not vanish without one.
// In the contract, order and order state of a report an absent field keeps the default of
// records.h, as a newly made record has it.
//
// Ids: tickPrice 201, tickSize 202, orderStatus 203, error 204, openOrder 205,
// updateAccountValue 206, updatePortfolio 207, updateAccountTime 208, nextValidId 209,
// execDetails 211, managedAccounts 215, currentTime 249, openOrderEnd 253, accountDownloadEnd 254,
// execDetailsEnd 255, marketDataType 258, commissionReport 259, tickReqParams 281, pnl 294.
//
// Used by one thread at a time (the reader thread). tickPrice and tickSize, the storm, are read
// field by field with the library's stream reader straight from the frame (no message, no copy,
// no allocation); every other report is parsed into a message of its kind that is kept and
// reused.
// An exception thrown by a callback passes through to the caller.
#pragma once

#include <memory>
#include <string_view>

#include "tws/ewrapper.h"
#include "tws/message_decoder.h"

namespace quillon::tws {

class PbMessageDecoder {
 public:
  PbMessageDecoder();
  ~PbMessageDecoder();
  PbMessageDecoder(const PbMessageDecoder&) = delete;
  PbMessageDecoder& operator=(const PbMessageDecoder&) = delete;

  // `payload` is what follows the 4-byte id in the frame.
  DecodeResult decode(int messageId, std::string_view payload, EWrapper& wrapper);

 private:
  struct Messages;
  std::unique_ptr<Messages> _messages;
};

}  // namespace quillon::tws
