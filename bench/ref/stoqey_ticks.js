// The reference client's side of the tick benchmark: @stoqey/ib, run as a black box through its
// public API, doing the same per-tick work as the bridge (store the last price under a lock, count).
//
// Usage: node stoqey_ticks.js PORT [--until-ready]
// stdout: "ready" at nextValidId, then one JSON line with the figures when the end marker (an
// updateAccountValue NetLiquidation) arrives; then it waits for end of input on stdin and exits.
// Node runs callbacks on one thread; the "lock" is a flag taken and released around the store, the
// nearest equivalent of the mutex the other clients take.
"use strict";

const path = require("path");
const { IBApi, EventName, SecType } = require(path.join(
  __dirname, "..", "..", "tests", "conformance", "node_modules", "@stoqey", "ib"));

const t0 = process.hrtime.bigint();
const port = Number(process.argv[2]);
const untilReady = process.argv[3] === "--until-ready";

const prices = new Map();
let locked = false;
let count = 0;
let firstTick = 0n;
let readyMs = 0;
let done = false;

function withLock(fn) {
  if (locked) throw new Error("lock held");
  locked = true;
  try {
    fn();
  } finally {
    locked = false;
  }
}

const ib = new IBApi({ host: "127.0.0.1", port, clientId: 0 });

ib.on(EventName.error, (err, code) => {
  if (code === 502 || code === 504) {
    process.stderr.write(`stoqey_ticks: ${err && err.message}\n`);
    process.exit(1);
  }
});

ib.on(EventName.nextValidId, () => {
  if (readyMs) return;
  readyMs = Number(process.hrtime.bigint() - t0) / 1e6;
  process.stdout.write("ready\n");
  if (untilReady) process.exit(0);
  const contract = (symbol, multiplier) => ({
    symbol, secType: SecType.FUT, lastTradeDateOrContractMonth: "202606",
    multiplier, exchange: "CME", currency: "USD",
  });
  ib.reqMarketDataType(3);
  ib.reqMktData(100, contract("MNQ", 2), "", false, false);
  ib.reqMktData(101, contract("MES", 5), "", false, false);
});

ib.on(EventName.tickPrice, (reqId, tickType, price) => {
  if (tickType !== 4 || !(price > 0) || (reqId !== 100 && reqId !== 101)) return;
  withLock(() => {
    if (count === 0) firstTick = process.hrtime.bigint();
    prices.set(reqId, price);
    count += 1;
  });
});

ib.on(EventName.updateAccountValue, (key) => {
  if (key !== "NetLiquidation" || done) return;
  done = true;
  const span = Number(process.hrtime.bigint() - firstTick) / 1e9;
  const cpu = process.cpuUsage();
  const line = {
    ticks: count,
    seconds: span,
    ticks_per_s: span > 0 ? Math.round(count / span) : 0,
    cpu_s: (cpu.user + cpu.system) / 1e6,
    peak_rss_kb: Math.round(process.resourceUsage().maxRSS),
    ready_ms: readyMs,
    last: [prices.get(100), prices.get(101)],
  };
  process.stdout.write(JSON.stringify(line) + "\n");
  process.stdin.resume();
  process.stdin.on("end", () => process.exit(0));
});

ib.connect();
