// placeOrder frames as a client writes them at server version 193, for the simulator's tests: the
// few fields a test varies, every other field at the API's default. Test-thread only.
#pragma once

#include <string>
#include <vector>

#include "sim/raw_client.h"

namespace quillon::sim::test {

struct OrderSpec {
  long id = 0;
  std::string action = "BUY";
  std::string type = "MKT";
  std::string qty = "1";
  std::string lmt = "";
  std::string aux = "";
  std::string tif = "DAY";
  long parent = 0;
  std::string oca = "";
  std::string account = "";
  bool transmit = true;
  std::string condition_time = "";  // one time condition (isMore) when set
  std::string symbol = "MNQ";
  bool what_if = false;
};

// placeOrder as a client writes it at server version 193 (118 fields without conditions).
inline Frame place_frame(const OrderSpec& s) {
  Frame f(118, "");
  f[0] = "3";
  f[1] = std::to_string(s.id);
  f[3] = s.symbol;
  f[4] = "FUT";
  f[5] = "202606";
  f[8] = "2";
  f[9] = "CME";
  f[11] = "USD";
  f[16] = s.action;
  f[17] = s.qty;
  f[18] = s.type;
  f[19] = s.lmt;
  f[20] = s.aux;
  f[21] = s.tif;
  f[22] = s.oca;
  f[23] = s.account;
  f[27] = s.transmit ? "1" : "0";
  f[28] = std::to_string(s.parent);
  f[46] = s.oca.empty() ? "0" : "1";
  f[52] = "0";
  f[53] = "0";
  f[81] = "0";
  if (s.what_if) f[84] = "1";
  f[89] = "0";
  if (!s.condition_time.empty()) {
    f[89] = "1";
    const Frame cond{"3", "a", "1", s.condition_time, "0", "0"};
    f.insert(f.begin() + 90, cond.begin(), cond.end());
  }
  return f;
}

// The bridge's bracket for MNQ as it sends it: entry 1001 (held), stop 1002 at 20576.25 (held),
// end-of-day exit 1003 released at 15:59 New York on 2025-07-15 (transmitted), OCA aq_MNQ_1001.
inline std::vector<Frame> bracket_frames() {
  return {place_frame({.id = 1001, .transmit = false}),
          place_frame({.id = 1002,
                       .action = "SELL",
                       .type = "STP",
                       .aux = "20576.25",
                       .tif = "GTC",
                       .parent = 1001,
                       .oca = "aq_MNQ_1001",
                       .transmit = false}),
          place_frame({.id = 1003,
                       .action = "SELL",
                       .parent = 1001,
                       .oca = "aq_MNQ_1001",
                       .condition_time = "20250715-19:59:00"})};
}

}  // namespace quillon::sim::test
