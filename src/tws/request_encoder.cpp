/*
 * Builds the handshake text and the smaller client requests. Each request function opens a
 * FrameWriter on a local string, writes the message id and then the fields in wire order, and
 * leaves through done(). encodeHello assembles its bytes by hand instead, because its prefix
 * stands outside the length-prefixed part. tagValueText also serves the order encoder, and nothing
 * is kept between calls.
 */
#include "tws/request_encoder.h"

#include "tws/frame_reader.h"
#include "tws/frame_writer.h"
#include "tws/server_versions.h"

namespace quillon::tws {

namespace {
// out is the string the writer was opened on, so finish() must come before the move and w must not
// be used afterwards. The explicit move is needed because out is a reference, and returning it
// plainly would copy.
std::optional<std::string> done(FrameWriter& w, std::string& out) {
  if (!w.finish()) return std::nullopt;
  return std::move(out);
}
}  // namespace

// For 176 and 193 the text is "v176..193", nine characters; equal versions give just "v176".
std::string encodeHello(int minVersion, int maxVersion) {
  // Appended piece by piece: "v" + std::to_string(...) trips GCC 12's -Wrestrict at -O2.
  std::string text = "v";
  text += std::to_string(minVersion);
  if (maxVersion != minVersion) {
    text += "..";
    text += std::to_string(maxVersion);
  }
  // The explicit length keeps the zero byte, at which a plain C string would end.
  std::string out("API\0", 4);
  // The length covers the version text only, not the four prefix bytes.
  appendLength(out, text.size());
  out += text;
  return out;
}

// {a, 1} and {b, 2} give "a=1;b=2;", with a semicolon after the last pair too. An empty list gives
// an empty string.
std::string tagValueText(const std::vector<TagValue>& list) {
  std::string text;
  for (const auto& tv : list) text += tv.tag + "=" + tv.value + ";";
  return text;
}

std::optional<std::string> encodeStartApi(int clientId, std::string_view optionalCapabilities) {
  std::string out;
  FrameWriter w(out);
  w.integer(71).integer(2).integer(clientId).str(optionalCapabilities);
  return done(w, out);
}

// The same message starts and stops the updates, depending on subscribe.
std::optional<std::string> encodeReqAccountUpdates(bool subscribe, std::string_view acctCode) {
  std::string out;
  FrameWriter w(out);
  w.integer(6).integer(2).boolean(subscribe).str(acctCode);
  return done(w, out);
}

std::optional<std::string> encodeReqPnL(int reqId, std::string_view account,
                                        std::string_view modelCode) {
  std::string out;
  FrameWriter w(out);
  w.integer(92).integer(reqId).str(account).str(modelCode);
  return done(w, out);
}

// reqId must be the one given to encodeReqPnL, as nothing else identifies the subscription.
std::optional<std::string> encodeCancelPnL(int reqId) {
  std::string out;
  FrameWriter w(out);
  w.integer(93).integer(reqId);
  return done(w, out);
}

std::optional<std::string> encodeReqMarketDataType(int marketDataType) {
  std::string out;
  FrameWriter w(out);
  w.integer(59).integer(1).integer(marketDataType);
  return done(w, out);
}

std::optional<std::string> encodeReqMktData(long tickerId, const Contract& c,
                                            std::string_view genericTicks, bool snapshot,
                                            bool regulatorySnapshot,
                                            const std::vector<TagValue>& mktDataOptions) {
  std::string out;
  FrameWriter w(out);
  w.integer(1).integer(11).integer(tickerId);
  w.integer(c.conId).str(c.symbol).str(c.secType).str(c.lastTradeDateOrContractMonth);
  w.dbl(c.strike).str(c.right).str(c.multiplier).str(c.exchange).str(c.primaryExchange);
  w.str(c.currency).str(c.localSymbol).str(c.tradingClass);
  // Just four fields per leg, against eight in placeOrder, and no count at all for other security
  // types.
  if (c.secType == "BAG") {
    w.integer(static_cast<long long>(c.comboLegs.size()));
    for (const auto& leg : c.comboLegs) {
      w.integer(leg.conId).integer(leg.ratio).str(leg.action).str(leg.exchange);
    }
  }
  if (c.deltaNeutralContract) {
    w.boolean(true)
        .integer(c.deltaNeutralContract->conId)
        .dbl(c.deltaNeutralContract->delta)
        .dbl(c.deltaNeutralContract->price);
  } else {
    w.boolean(false);
  }
  w.str(genericTicks).boolean(snapshot).boolean(regulatorySnapshot);
  w.str(tagValueText(mktDataOptions));
  return done(w, out);
}

// Unused filters still go out as empty or zero fields to hold their positions.
std::optional<std::string> encodeReqExecutions(int reqId, const ExecutionFilter& f) {
  std::string out;
  FrameWriter w(out);
  w.integer(7).integer(3).integer(reqId);
  w.integer(f.clientId).str(f.acctCode).str(f.time).str(f.symbol).str(f.secType);
  w.str(f.exchange).str(f.side);
  return done(w, out);
}

std::optional<std::string> encodeReqOpenOrders() {
  std::string out;
  FrameWriter w(out);
  w.integer(5).integer(1);
  return done(w, out);
}

// Covers the orders of all clients, where encodeReqOpenOrders asks for those of this client.
std::optional<std::string> encodeReqAllOpenOrders() {
  std::string out;
  FrameWriter w(out);
  w.integer(16).integer(1);
  return done(w, out);
}

std::optional<std::string> encodeReqCurrentTime() {
  std::string out;
  FrameWriter w(out);
  w.integer(49).integer(1);
  return done(w, out);
}

// The layout depends on the server version. At 176 it is 4, 1, orderId, time; at 193 the version
// field 1 is gone and an empty string and UNSET_INTEGER follow the time.
std::optional<std::string> encodeCancelOrder(int serverVersion, long orderId,
                                             std::string_view manualOrderCancelTime) {
  std::string out;
  FrameWriter w(out);
  w.integer(4);
  if (serverVersion < SV_CME_TAGGING_FIELDS) w.integer(1);
  w.integer(orderId).str(manualOrderCancelTime);
  if (serverVersion >= SV_RFQ_FIELDS && serverVersion < SV_UNDO_RFQ_FIELDS) {
    w.str("").str("").integer(UNSET_INTEGER);
  }
  if (serverVersion >= SV_CME_TAGGING_FIELDS) w.str("").integer(UNSET_INTEGER);
  return done(w, out);
}

}  // namespace quillon::tws
