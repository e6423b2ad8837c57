// A loopback server that plays the response vectors to a client: it prints its port on the first
// line of stdout, accepts one client, answers the hello with [serverVersion, connection time],
// waits for startApi, then sends the frames of every case (the split case three bytes at a time,
// the coalesced case in one write), each case followed by a marker CURRENT_TIME frame with the
// time 900000000 + the case's index; then it closes the connection and exits.
// Usage: node serve_responses.js <responses.json> <serverVersion>
"use strict";

const fs = require("fs");
const net = require("net");
const { frame, takeFrames } = require("./wire");

const cases = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const serverVersion = Number(process.argv[3]);
const MARKER = 900000000;

setTimeout(() => {
  process.stderr.write("timed out\n");
  process.exit(1);
}, 20000).unref();

function play(socket) {
  cases.forEach((c, index) => {
    if (c.name === "handshake_server_hello") return;
    const bytes = Buffer.concat(c.frames.map(frame));
    if (c.name === "transport_split_open_order") {
      for (let i = 0; i < bytes.length; i += 3) socket.write(bytes.subarray(i, i + 3));
    } else {
      socket.write(bytes);
    }
    socket.write(frame([49, 1, MARKER + index]));
  });
  socket.end(() => server.close());
}

const server = net.createServer((socket) => {
  socket.setNoDelay(true);
  let buffer = Buffer.alloc(0);
  let helloDone = false;
  let started = false;
  socket.on("data", (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    if (!helloDone) {
      if (buffer.length < 8) return;
      const length = buffer.readUInt32BE(4);
      if (buffer.length < 8 + length) return;
      buffer = buffer.subarray(8 + length);
      helloDone = true;
      const hello = cases.find((c) => c.name === "handshake_server_hello");
      socket.write(frame([serverVersion, hello.frames[0][1]]));
    }
    const { frames, rest } = takeFrames(buffer);
    buffer = rest;
    if (!started && frames.some((f) => f[0] === "71")) {
      started = true;
      play(socket);
    }
  });
  socket.on("error", () => {});
});

server.listen(0, "127.0.0.1", () => {
  process.stdout.write(server.address().port + "\n");
});
