// Server frames as a real gateway sends them, decoded at 176 and 193 to what IB's official Python
// client (10.37) decodes from them: delayed ticks, unset sentinels, NaN and infinities, \uXXXX
// escapes, "PEGBENCH" spelled both ways, order conditions and the algo/scale/hedge blocks, and the
// messages the bridge does not consume, which are skipped with the stream left intact.
//
// Each callback is written as one line in the vectors' own notation and compared token by token:
// numbers as doubles ("nan" equal to NaN), "UNSET" as our unset values, texts exactly.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "scenario.h"
#include "tws/stream_decoder.h"

namespace quillon::tws {
namespace {

using testing::dataPath;

// Replays recorded server frames through StreamDecoder and compares the resulting callbacks,
// written as text, with a recorded decoding. officialVectors() joins frames.txt and decoded.txt by
// message name and server version; the test feeds each frame to a fresh decoder, whose callbacks
// become lines in OfficialNotation. difference() then walks both lists in step, splits the lines
// with tokens() and lets sameToken() judge each pair. Keys, field order and quoting must therefore
// match decoded.txt exactly, while the digits of a number may differ as long as they give the same
// double.
std::string real(double v) {
  if (v == UNSET_DOUBLE) return "UNSET";
  if (std::isnan(v)) return "nan";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}
// Takes long long so that int and wider ids can share it. A field printed with std::to_string
// instead shows an unset value as its digits, so the choice between the two is part of the
// notation.
std::string whole(long long v) {
  return v == UNSET_INTEGER ? "UNSET" : std::to_string(v);
}
// The quotes keep an empty text visible as '' and let tokens() hold a text with blanks together.
std::string q(const std::string& s) {
  return "'" + s + "'";
}
std::string flag(bool b) {
  return b ? "1" : "0";
}

// Records every callback as a line in the notation of decoded.txt.
struct OfficialNotation : EWrapper {
  // Kept in the order of the calls, because difference() compares the two lists line by line at
  // the same index.
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }

  void nextValidId(long id) override { add("nextValidId orderId=" + std::to_string(id)); }
  void error(long reqId, int code, const std::string& text, const std::string& json) override {
    add("error reqId=" + std::to_string(reqId) + " code=" + std::to_string(code) +
        " text=" + q(text) + " json=" + q(json));
  }
  void managedAccounts(const std::string& list) override { add("managedAccounts " + q(list)); }
  void currentTime(long t) override { add("currentTime " + std::to_string(t)); }
  void updateAccountValue(const std::string& key, const std::string& val,
                          const std::string& currency, const std::string& account) override {
    add("updateAccountValue " + q(key) + " " + q(val) + " " + q(currency) + " " + q(account));
  }
  void updatePortfolio(const Contract& c, double pos, double mp, double mv, double ac, double u,
                       double r, const std::string& account) override {
    add("updatePortfolio conId=" + whole(c.conId) + " sym=" + q(c.symbol) +
        " secType=" + q(c.secType) + " ltd=" + q(c.lastTradeDateOrContractMonth) +
        " strike=" + real(c.strike) + " right=" + q(c.right) + " mult=" + q(c.multiplier) +
        " pex=" + q(c.primaryExchange) + " cur=" + q(c.currency) + " ls=" + q(c.localSymbol) +
        " tc=" + q(c.tradingClass) + " pos=" + real(pos) + " mp=" + real(mp) + " mv=" + real(mv) +
        " ac=" + real(ac) + " u=" + real(u) + " r=" + real(r) + " acct=" + q(account));
  }
  void updateAccountTime(const std::string& t) override { add("updateAccountTime " + q(t)); }
  void accountDownloadEnd(const std::string& a) override { add("accountDownloadEnd " + q(a)); }
  // These values have no keys, so their position alone tells daily, unrealized and realized apart.
  void pnl(long reqId, double daily, double unrealized, double realized) override {
    add("pnl " + std::to_string(reqId) + " " + real(daily) + " " + real(unrealized) + " " +
        real(realized));
  }
  void tickPrice(long id, int type, double price, const TickAttrib& a) override {
    add("tickPrice " + std::to_string(id) + " " + std::to_string(type) + " " + real(price) +
        " cae=" + flag(a.canAutoExecute) + " pl=" + flag(a.pastLimit) + " po=" + flag(a.preOpen));
  }
  void tickSize(long id, int type, double size) override {
    add("tickSize " + std::to_string(id) + " " + std::to_string(type) + " " + real(size));
  }
  void tickReqParams(long id, double minTick, const std::string& bbo, int perms) override {
    add("tickReqParams " + std::to_string(id) + " " + real(minTick) + " " + q(bbo) + " " +
        std::to_string(perms));
  }
  void marketDataType(long id, int type) override {
    add("marketDataType " + std::to_string(id) + " " + std::to_string(type));
  }
  // Both the contract and the execution have an exchange: exch is the contract's, eexch the
  // execution's.
  void execDetails(long reqId, const Contract& c, const Execution& e) override {
    add("execDetails reqId=" + std::to_string(reqId) + " conId=" + whole(c.conId) +
        " sym=" + q(c.symbol) + " ltd=" + q(c.lastTradeDateOrContractMonth) +
        " strike=" + real(c.strike) + " right=" + q(c.right) + " mult=" + q(c.multiplier) +
        " exch=" + q(c.exchange) + " cur=" + q(c.currency) + " ls=" + q(c.localSymbol) +
        " tc=" + q(c.tradingClass) + " orderId=" + std::to_string(e.orderId) +
        " execId=" + q(e.execId) + " time=" + q(e.time) + " acct=" + q(e.acctNumber) +
        " eexch=" + q(e.exchange) + " side=" + q(e.side) + " shares=" + real(e.shares) +
        " price=" + real(e.price) + " permId=" + std::to_string(e.permId) +
        " clientId=" + std::to_string(e.clientId) + " liq=" + std::to_string(e.liquidation) +
        " cumQty=" + real(e.cumQty) + " avg=" + real(e.avgPrice) + " ref=" + q(e.orderRef) +
        " evRule=" + q(e.evRule) + " evMult=" + real(e.evMultiplier) + " model=" + q(e.modelCode) +
        " lastLiq=" + std::to_string(e.lastLiquidity) + " ppr=" + flag(e.pendingPriceRevision));
  }
  void execDetailsEnd(long reqId) override { add("execDetailsEnd " + std::to_string(reqId)); }
  void commissionReport(const CommissionReport& r) override {
    add("commissionReport " + q(r.execId) + " " + real(r.commission) + " " + q(r.currency) + " " +
        real(r.realizedPNL) + " " + real(r.yield) + " " + std::to_string(r.yieldRedemptionDate));
  }
  void orderStatus(long id, const std::string& status, double filled, double remaining,
                   double avgFill, long long permId, long parentId, double lastFill, int clientId,
                   const std::string& whyHeld, double mktCap) override {
    add("orderStatus " + std::to_string(id) + " " + q(status) + " " + real(filled) + " " +
        real(remaining) + " " + real(avgFill) + " " + std::to_string(permId) + " " +
        std::to_string(parentId) + " " + real(lastFill) + " " + std::to_string(clientId) + " " +
        q(whyHeld) + " " + real(mktCap));
  }
  void openOrder(long id, const Contract& c, const Order& o, const OrderState& s) override {
    // Built first because the conditions go in the middle of the line, right after nCond. Each one
    // starts with its own blank, so an order without conditions adds nothing to the line.
    std::string conditions;
    for (const auto& cond : o.conditions) {
      conditions += " cond[type=" + std::to_string(static_cast<int>(cond->type())) +
                    " conj=" + q(cond->conjunction);
      // Only time and price conditions print fields of their own; another kind shows just its type
      // and conjunction.
      if (auto* t = dynamic_cast<const TimeCondition*>(cond.get())) {
        conditions += " isMore=" + flag(t->isMore) + " time=" + q(t->time);
      } else if (auto* p = dynamic_cast<const PriceCondition*>(cond.get())) {
        conditions += " isMore=" + flag(p->isMore) + " price=" + real(p->price) +
                      " conId=" + whole(p->conId) + " exch=" + q(p->exchange) +
                      " tm=" + std::to_string(p->triggerMethod);
      }
      // The bracket follows the last field without a blank and so belongs to its token. A price
      // condition ends in a token such as tm=0], which does not parse as a number and has to match
      // as text.
      conditions += "]";
    }
    // For the delta neutral contract the line tells only whether one is set, and for the algo
    // parameters only how many there are.
    add("openOrder id=" + std::to_string(id) + " conId=" + whole(c.conId) + " sym=" + q(c.symbol) +
        " right=" + q(c.right) + " exch=" + q(c.exchange) + " action=" + q(o.action) +
        " qty=" + real(o.totalQuantity) + " type=" + q(o.orderType) + " lmt=" + real(o.lmtPrice) +
        " aux=" + real(o.auxPrice) + " tif=" + q(o.tif) + " oca=" + q(o.ocaGroup) + " acct=" +
        q(o.account) + " ref=" + q(o.orderRef) + " clientId=" + std::to_string(o.clientId) +
        " permId=" + std::to_string(o.permId) + " parentId=" + std::to_string(o.parentId) +
        " ocaType=" + std::to_string(o.ocaType) + " display=" + whole(o.displaySize) +
        " minQty=" + whole(o.minQty) + " dnType=" + q(o.deltaNeutralOrderType) +
        " trailPct=" + real(o.trailingPercent) + " scaleInc=" + real(o.scalePriceIncrement) +
        " scaleAdjInt=" + whole(o.scalePriceAdjustInterval) + " hedge=" + q(o.hedgeType) + "/" +
        q(o.hedgeParam) + " clrIntent=" + q(o.clearingIntent) +
        " dnc=" + flag(c.deltaNeutralContract != nullptr) + " algo=" + q(o.algoStrategy) +
        " algoN=" + std::to_string(o.algoParams.size()) + " whatIf=" + flag(o.whatIf) +
        " status=" + q(s.status) + " imb=" + q(s.initMarginBefore) + " comm=" + real(s.commission) +
        " warn=" + q(s.warningText) + " refCon=" + whole(o.referenceContractId) +
        " nCond=" + std::to_string(o.conditions.size()) + conditions +
        " ignRth=" + flag(o.conditionsIgnoreRth) + " cxl=" + flag(o.conditionsCancelOrder) +
        " adjType=" + q(o.adjustedOrderType) + " trigger=" + real(o.triggerPrice) +
        " adjUnit=" + std::to_string(o.adjustableTrailingUnit) + " cashQty=" + real(o.cashQty) +
        " duration=" + whole(o.duration) + " postToAts=" + whole(o.postToAts) +
        " autoCxlParent=" + flag(o.autoCancelParent) + " minTrade=" + whole(o.minTradeQty) +
        " midHalf=" + real(o.midOffsetAtHalf) + " custAcct=" + q(o.customerAccount) +
        " prof=" + flag(o.professionalCustomer) + " bai=" + q(o.bondAccruedInterest) +
        " overnight=" + flag(o.includeOvernight) + " extOp=" + q(o.extOperator) +
        " moi=" + whole(o.manualOrderIndicator));
  }
  void openOrderEnd() override { add("openOrderEnd"); }
};

// Tokens of one line: runs of non-blanks, a quoted text (blanks and all) staying in one token.
std::vector<std::string> tokens(const std::string& line) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (char c : line) {
    // The quote flips the state but is also kept in the token, so sameToken() can tell a text from
    // a number: '5' and 5 stay different.
    if (c == '\'') quoted = !quoted;
    if (c == ' ' && !quoted) {
      // Several blanks in a row give no empty token: a 'b c' followed by two blanks and d splits
      // into a, 'b c' and d.
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

bool number(std::string_view text, double& v) {
  // NaN is written as nan by real(). Infinities need no case of their own, since from_chars reads
  // the inf and -inf that snprintf prints.
  if (text == "nan") {
    v = std::nan("");
    return true;
  }
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be used up: 12abc sets v to 12 but returns false, so v counts only when
  // the result is true.
  return ec == std::errc{} && p == text.data() + text.size();
}

bool sameToken(const std::string& expected, const std::string& actual) {
  // Settles quoted texts and UNSET. A token that differs from an expected UNSET fails later,
  // because UNSET does not parse as a number.
  if (expected == actual) return true;
  const std::size_t eq = expected.find('=');
  // The prefix is the key with its equals sign, 6 characters for price=0.1. A token that starts
  // with a quote gets no prefix, since an equals sign inside it belongs to the text. Reading
  // expected[0] needs a non-empty token, which tokens() and the (none) filler provide.
  const std::size_t prefix = expected[0] != '\'' && eq != std::string::npos ? eq + 1 : 0;
  // An actual token shorter than the prefix compares unequal and returns here, so the substr calls
  // below stay in range.
  if (actual.compare(0, prefix, expected, 0, prefix) != 0) return false;
  double e = 0, a = 0;
  // With the keys equal, only the values are parsed: price=0.1 and price=0.10000000000000001 both
  // give the same double and agree. A quoted value fails to parse, so differing texts are never
  // equal.
  if (!number(std::string_view(expected).substr(prefix), e) ||
      !number(std::string_view(actual).substr(prefix), a)) {
    return false;
  }
  // NaN is not equal to itself and needs its own test. Other numbers must be the same double, with
  // no tolerance.
  return (std::isnan(e) && std::isnan(a)) || e == a;
}

// "" when the lines agree, else the first difference.
std::string difference(const std::vector<std::string>& expected,
                       const std::vector<std::string>& actual) {
  // With different counts, pairing by index would blame the wrong lines, so the message lists all
  // the actual callbacks instead.
  if (expected.size() != actual.size()) {
    std::string all;
    for (const auto& l : actual) all += "\n  " + l;
    return std::to_string(actual.size()) + " callbacks, expected " +
           std::to_string(expected.size()) + ":" + all;
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto e = tokens(expected[i]), a = tokens(actual[i]);
    // Runs to the longer of the two lines, with (none) for the side that has ended, so that an
    // extra field is reported as well as a missing one.
    for (std::size_t k = 0; k < std::max(e.size(), a.size()); ++k) {
      const std::string et = k < e.size() ? e[k] : "(none)", at = k < a.size() ? a[k] : "(none)";
      if (!sameToken(et, at)) return "expected " + et + ", got " + at + " in\n  " + actual[i];
    }
  }
  return "";
}

// One message at one server version; the two together form its key, as the same name may occur at
// several versions.
struct Vector {
  std::string name;
  int version = 0;
  std::string frame;                 // with its length prefix
  std::vector<std::string> decoded;  // the official client's callbacks
};

std::vector<Vector> officialVectors() {
  const std::string dir = dataPath("responses/official-py-10.37/");
  std::map<std::string, Vector> byKey;
  // The map sorts by key, so this list keeps the order of frames.txt for the result.
  std::vector<std::string> order;
  std::ifstream frames(dir + "frames.txt");
  // Each record is three words separated by white space. A file that does not open yields no
  // records, which the count check in the test catches.
  for (std::string name, version, hex; frames >> name >> version >> hex;) {
    Vector v{name, std::stoi(version), "", {}};
    std::string payload;
    // Two hex digits make one byte: 41 becomes 65, the letter A. The bound i + 1 keeps substr from
    // taking half a pair at the end.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      payload.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    const auto n = static_cast<std::uint32_t>(payload.size());
    // The hex text holds only the payload, so the length is put in front here, high byte first:
    // 258 bytes give 0, 0, 1, 2.
    v.frame = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
               static_cast<char>(n)};
    v.frame += payload;
    // This spelling, such as error_unicode @193, must equal the heading in decoded.txt after its
    // ### mark, or the lookup below throws.
    order.push_back(name + " @" + version);
    byKey[order.back()] = std::move(v);
  }
  std::ifstream decoded(dir + "decoded.txt");
  std::string key;
  for (std::string line; std::getline(decoded, line);) {
    // A heading opens a section, and the lines up to the next heading are the callbacks of that
    // vector. A section without lines leaves decoded empty, which means that no callback is
    // expected.
    if (line.rfind("### ", 0) == 0) {
      key = line.substr(4);
    } else {
      byKey.at(key).decoded.push_back(line);
    }
  }
  std::vector<Vector> out;
  for (const auto& k : order) out.push_back(byKey.at(k));
  return out;
}

TEST(OfficialDecode, EveryFrameDecodesToTheOfficialClientsValues) {
  const std::vector<Vector> vectors = officialVectors();
  // Without this check, a missing or shortened frames.txt would let the loop pass with little or
  // nothing compared.
  ASSERT_EQ(vectors.size(), 102u);
  for (const Vector& v : vectors) {
    // A new recorder and decoder for each vector keep lines and stream state from carrying over.
    // The version is set before the first bytes go in, so that the frame is decoded at the version
    // it is listed under.
    OfficialNotation rec;
    StreamDecoder decoder(rec);
    decoder.setServerVersion(v.version);
    // A message of the stream before and after: whatever the vector does, the stream goes on.
    EXPECT_TRUE(decoder.feed(v.frame + testing::frameOf({"9", "1", "7"}))) << v.name;
    // An ASSERT, because back() and pop_back() below need at least one line.
    ASSERT_FALSE(rec.lines.empty());
    EXPECT_EQ(rec.lines.back(), "nextValidId orderId=7") << v.name << " @" << v.version;
    // The line of the added frame has done its work as proof that the stream went on; without
    // removing it, each comparison would see one callback too many.
    rec.lines.pop_back();
    if (v.name == "error_backslash") {
      // The official client runs a general unescape over error texts, which turns the Windows
      // path's "\n" and "\t" into a line feed and a tab. The gateway meant the path: it stays as
      // sent. Only \uXXXX escapes are decoded (error_unicode).
      EXPECT_EQ(rec.lines, std::vector<std::string>{
                               R"(error reqId=17 code=201 text='path C:\new\table' json='')"});
      continue;
    }
    // The bridge has no use for these; they are skipped whole, silently.
    const bool unused = v.name.rfind("tickString", 0) == 0 || v.name.rfind("tickGeneric", 0) == 0 ||
                        v.name.rfind("position", 0) == 0;
    // For the unused kinds the expected list is empty, so one recorded line is already a
    // difference. That includes error(), which is recorded like the other callbacks, so a skip
    // that reports an error fails too.
    EXPECT_EQ(difference(unused ? std::vector<std::string>{} : v.decoded, rec.lines), "")
        << v.name << " @" << v.version;
  }
}

}  // namespace
}  // namespace quillon::tws
