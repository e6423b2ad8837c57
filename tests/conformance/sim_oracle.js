// Drives the reference TWS client (@stoqey/ib, run as a black box) against our gateway simulator
// and prints what it decoded, one JSON array per line, for tests/sim/sim_conformance_test.cpp:
//   ["event", <name>, ...callback arguments]   every callback the reference client raised
//   ["sent", ...fields]                          every frame the reference client wrote, as
//                                                recorded by a pass-through proxy in this program
//   ["done"] at the end, or ["fail", <text>] when a step timed out.
// Usage: node sim_oracle.js <simulator port>
// The session: connect (client 7); account updates; reqPnL 9001; delayed market data and
// reqMktData 9002 for MNQ 202606; the bracket 1001/1002/1003 (market entry, stop 20576.25, market
// exit at 20250715-19:59:00 UTC, OCA aq_MNQ_1001); reqOpenOrders; reqExecutions 9003 since
// 20250715-00:00:00; then waits for the stop to fill (the test moves the price) and the exit to be
// cancelled; cancels the unknown order 4242; disconnects.
"use strict";
const net = require("net");
const { IBApi, TimeCondition, ConjunctionConnection } = require("@stoqey/ib");

const simPort = Number(process.argv[2]);
const out = (arr) => process.stdout.write(JSON.stringify(arr) + "\n");
const events = [];

function startProxy() {
  return new Promise((resolve) => {
    const server = net.createServer((client) => {
      const upstream = net.connect(simPort, "127.0.0.1");
      upstream.on("data", (d) => client.write(d));
      upstream.on("close", () => client.destroy());
      client.on("close", () => upstream.destroy());
      let buf = Buffer.alloc(0);
      let helloDone = false;
      client.on("data", (d) => {
        upstream.write(d);
        buf = Buffer.concat([buf, d]);
        for (;;) {
          if (!helloDone) {
            if (buf.length < 8) return;
            const len = buf.readUInt32BE(4);
            if (buf.length < 8 + len) return;
            out(["hello", buf.subarray(8, 8 + len).toString("latin1")]);
            buf = buf.subarray(8 + len);
            helloDone = true;
            continue;
          }
          if (buf.length < 4) return;
          const len = buf.readUInt32BE(0);
          if (buf.length < 4 + len) return;
          const fields = buf.subarray(4, 4 + len).toString("utf8").split("\0");
          fields.pop();  // the payload ends in NUL
          out(["sent", ...fields]);
          buf = buf.subarray(4 + len);
        }
      });
    });
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

function waitFor(what, pred, ms = 20000) {
  return new Promise((resolve, reject) => {
    const t0 = Date.now();
    const tick = () => {
      const hit = events.find(pred);
      if (hit) return resolve(hit);
      if (Date.now() - t0 > ms) return reject(new Error("timed out waiting for " + what));
      setTimeout(tick, 10);
    };
    tick();
  });
}
const ev = (name, pred = () => true) => (e) => e[0] === name && pred(e.slice(1));

const EVENTS = ["nextValidId", "managedAccounts", "updateAccountValue", "updatePortfolio",
  "updateAccountTime", "accountDownloadEnd", "pnl", "tickReqParams", "marketDataType",
  "tickPrice", "tickSize", "execDetails", "execDetailsEnd", "commissionReport", "openOrder",
  "openOrderEnd", "orderStatus", "error", "info", "server"];

async function main() {
  const proxy = await startProxy();
  const ib = new IBApi({ host: "127.0.0.1", port: proxy.address().port });
  for (const name of EVENTS) {
    ib.on(name, (...args) => {
      const row = [name, ...args.map((a) => (a instanceof Error ? a.message : a))];
      events.push(row);
      out(["event", ...row]);
    });
  }
  const contract = { symbol: "MNQ", secType: "FUT", exchange: "CME", currency: "USD",
    multiplier: "2", lastTradeDateOrContractMonth: "202606" };
  ib.connect(7);
  await waitFor("nextValidId", ev("nextValidId"));

  ib.reqAccountUpdates(true, "");
  await waitFor("accountDownloadEnd", ev("accountDownloadEnd"));
  ib.reqPnL(9001, "DU1234567", "");
  await waitFor("pnl", ev("pnl"));
  ib.reqMarketDataType(3);
  ib.reqMktData(9002, contract, "", false, false);
  // The simulated account has no live CME data: delayed last prices (68).
  await waitFor("last price tick", ev("tickPrice", (a) => a[0] === 9002 && a[1] === 68));

  ib.placeOrder(1001, contract, { action: "BUY", orderType: "MKT", totalQuantity: 1, tif: "DAY",
    transmit: false, eTradeOnly: false, firmQuoteOnly: false });
  ib.placeOrder(1002, contract, { action: "SELL", orderType: "STP", totalQuantity: 1,
    auxPrice: 20576.25, tif: "GTC", outsideRth: true, parentId: 1001, ocaGroup: "aq_MNQ_1001",
    ocaType: 1, transmit: false, eTradeOnly: false, firmQuoteOnly: false });
  ib.placeOrder(1003, contract, { action: "SELL", orderType: "MKT", totalQuantity: 1, tif: "DAY",
    parentId: 1001, ocaGroup: "aq_MNQ_1001", ocaType: 1,
    conditions: [new TimeCondition("20250715-19:59:00", true, ConjunctionConnection.AND)],
    conditionsIgnoreRth: false, transmit: true, eTradeOnly: false, firmQuoteOnly: false });
  await waitFor("entry fill", ev("orderStatus", (a) => a[0] === 1001 && a[1] === "Filled"));
  await waitFor("entry commission", ev("commissionReport"));
  await waitFor("exit pending", ev("orderStatus", (a) => a[0] === 1003 && a[1] === "PreSubmitted"));

  const before = events.length;
  ib.reqOpenOrders();
  await waitFor("openOrderEnd", (e) => events.indexOf(e) >= before && e[0] === "openOrderEnd");
  ib.reqExecutions(9003, { clientId: 7, time: "20250715-00:00:00" });
  await waitFor("execDetailsEnd", ev("execDetailsEnd", (a) => a[0] === 9003));

  await waitFor("stop fill", ev("orderStatus", (a) => a[0] === 1002 && a[1] === "Filled"));
  await waitFor("exit cancelled", ev("orderStatus", (a) => a[0] === 1003 && a[1] === "Cancelled"));
  await waitFor("flat portfolio", ev("updatePortfolio", (a) => a[1] === 0));
  ib.cancelOrder(4242);
  await waitFor("unknown order error", ev("error", (a) => a[2] === 4242));
  ib.disconnect();
  proxy.close();
  out(["done"]);
}

main().then(
  () => process.exit(0),
  (err) => {
    out(["fail", String(err && err.message)]);
    process.exit(1);
  });
