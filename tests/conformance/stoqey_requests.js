// Runs the reference client (@stoqey/ib, as a black box) through the calls of scenario.json
// against a loopback recorder that answers the handshake at the given server version, and prints
// the requests it received as JSON: {"serverVersion", "messages": [{"name", "fields"}]}.
// Usage: node stoqey_requests.js <scenario.json> <serverVersion>
"use strict";

const fs = require("fs");
const net = require("net");
const { IBApi, TimeCondition, ConjunctionConnection } = require("@stoqey/ib");
const { frame, takeFrames } = require("./wire");

const scenario = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const serverVersion = Number(process.argv[3]);
const expected = 1 + scenario.requests.length;  // startApi + the calls
const received = [];

function fail(text) {
  process.stderr.write(text + "\n");
  process.exit(1);
}
setTimeout(() => fail("timed out with " + received.length + " messages"), 20000).unref();

function order(key) {
  const o = { ...scenario.orders[key] };
  if (o.conditions) {
    o.conditions = o.conditions.map(
      (c) => new TimeCondition(c.time, c.isMore,
                               c.conjunction === "o" ? ConjunctionConnection.OR
                                                     : ConjunctionConnection.AND));
  }
  return o;
}

function arg(a) {
  if (a === "$contract") return { ...scenario.contract };
  if (a === "$filter") return { ...scenario.filter };
  if (typeof a === "string" && a.startsWith("$order:")) return order(a.slice(7));
  return a;
}

const server = net.createServer((socket) => {
  let buffer = Buffer.alloc(0);
  let helloDone = false;
  socket.on("data", (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    if (!helloDone) {
      if (buffer.length < 8) return;
      const length = buffer.readUInt32BE(4);
      if (buffer.length < 8 + length) return;
      buffer = buffer.subarray(8 + length);
      helloDone = true;
      socket.write(frame([serverVersion, scenario.server.connTime]));
    }
    const { frames, rest } = takeFrames(buffer);
    buffer = rest;
    for (const fields of frames) {
      received.push(fields);
      if (fields[0] === "71") {
        socket.write(frame([15, 1, scenario.server.accounts]));
        socket.write(frame([9, 1, scenario.server.nextValidId]));
      }
    }
    if (received.length >= expected) {
      const names = ["startApi", ...scenario.requests.map((r) => r.name)];
      const messages = received.map((fields, i) => ({ name: names[i], fields }));
      process.stdout.write(JSON.stringify({ serverVersion, messages }) + "\n");
      process.exit(0);
    }
  });
  socket.on("error", () => {});
});

server.listen(0, "127.0.0.1", () => {
  const ib = new IBApi({ host: "127.0.0.1", port: server.address().port, clientId: scenario.clientId });
  ib.on("error", () => {});
  ib.connect(scenario.clientId);
  for (const r of scenario.requests) ib[r.call](...r.args.map(arg));
});
