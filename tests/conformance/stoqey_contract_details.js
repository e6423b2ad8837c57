// The reference client (@stoqey/ib, run as a black box) asks a loopback server for the contract
// details of MNQ 202606 with reqId 4001; the server answers the handshake at the given version,
// records the request, and answers it with the frames of the given file (JSON, a list of frames,
// each a list of fields), then CONTRACT_DATA_END. Prints one JSON line:
//   {"request": [fields], "details": [<contractDetails of each callback>], "errors": [texts]}
// Usage: node stoqey_contract_details.js <serverVersion> <frames.json>
"use strict";

const fs = require("fs");
const net = require("net");
const { IBApi } = require("@stoqey/ib");
const { frame, takeFrames } = require("./wire");

const serverVersion = Number(process.argv[2]);
const frames = JSON.parse(fs.readFileSync(process.argv[3], "utf8"));
const result = { request: null, details: [], errors: [] };

setTimeout(() => {
  process.stderr.write("timed out\n");
  process.exit(1);
}, 20000).unref();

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
      socket.write(frame([serverVersion, "20261127 09:00:00 US/Eastern"]));
    }
    const got = takeFrames(buffer);
    buffer = got.rest;
    for (const fields of got.frames) {
      if (fields[0] === "71") {
        socket.write(frame([15, 1, "DU1234567"]));
        socket.write(frame([9, 1, 1001]));
      }
      if (fields[0] === "9") {
        result.request = fields;
        for (const f of frames) socket.write(frame(f));
        socket.write(frame([52, 1, fields[2]]));
      }
    }
  });
  socket.on("error", () => {});
});

server.listen(0, "127.0.0.1", () => {
  const ib = new IBApi({ host: "127.0.0.1", port: server.address().port });
  ib.on("error", (err) => result.errors.push(String(err && err.message)));
  ib.on("contractDetails", (reqId, details) => result.details.push({ reqId, ...details }));
  ib.on("contractDetailsEnd", () => {
    process.stdout.write(JSON.stringify(result) + "\n");
    process.exit(0);
  });
  ib.on("nextValidId", () =>
    ib.reqContractDetails(4001, { symbol: "MNQ", secType: "FUT", exchange: "CME",
      currency: "USD", multiplier: "2", lastTradeDateOrContractMonth: "202606" }));
  ib.connect(7);
});
