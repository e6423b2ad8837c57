// Framing helpers shared by the conformance programs: TWS frames are a 4-byte big-endian length,
// then NUL-terminated fields.
"use strict";

function frame(fields) {
  const body = Buffer.from(fields.map((f) => String(f) + "\0").join(""), "utf8");
  const head = Buffer.alloc(4);
  head.writeUInt32BE(body.length, 0);
  return Buffer.concat([head, body]);
}

// Splits a growing buffer into frames; returns { frames: [[fields]], rest }.
function takeFrames(buffer) {
  const frames = [];
  let offset = 0;
  while (buffer.length - offset >= 4) {
    const length = buffer.readUInt32BE(offset);
    if (buffer.length - offset - 4 < length) break;
    const body = buffer.subarray(offset + 4, offset + 4 + length).toString("utf8");
    const fields = body.split("\0");
    fields.pop();  // the text after the last NUL is empty
    frames.push(fields);
    offset += 4 + length;
  }
  return { frames, rest: buffer.subarray(offset) };
}

module.exports = { frame, takeFrames };
