// TWS API wire helpers for the benchmark gateway: building frames (4-byte big-endian length, then
// NUL-terminated fields; at server version 213 a 4-byte message id and a protobuf payload, written
// field by field here) and cutting a received byte stream into frames and fields.
// Pure functions, no I/O, no thread. Separate from src/tws/ on purpose: the harness measures the
// bridge's codec and must not share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::bench {

inline constexpr std::size_t kMaxFrame = 0xFFFFFF;

// Appends one frame holding `fields` to `out`.
inline void append_frame(std::string& out, std::initializer_list<std::string_view> fields) {
  std::size_t len = 0;
  for (auto f : fields) len += f.size() + 1;
  const auto n = static_cast<std::uint32_t>(len);
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>(n >> 16));
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n));
  for (auto f : fields) {
    out.append(f);
    out.push_back('\0');
  }
}

inline std::string frame(std::initializer_list<std::string_view> fields) {
  std::string out;
  append_frame(out, fields);
  return out;
}

// Splits a payload into its fields; nullopt when the last field has no NUL.
inline std::optional<std::vector<std::string_view>> split_fields(std::string_view payload) {
  std::vector<std::string_view> fields;
  while (!payload.empty()) {
    const auto nul = payload.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    fields.push_back(payload.substr(0, nul));
    payload.remove_prefix(nul + 1);
  }
  return fields;
}

// Cuts frames out of a growing buffer: feed bytes, then take payloads until none is whole.
class FrameCutter {
 public:
  void feed(const char* data, std::size_t n) { buf_.append(data, n); }
  // The next whole payload, or nullopt; `corrupt` is set on a length beyond kMaxFrame.
  std::optional<std::string> next(bool& corrupt) {
    corrupt = false;
    if (buf_.size() - pos_ < 4) return compact(), std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(buf_.data() + pos_);
    const std::size_t len = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) |
                            (std::size_t{p[2]} << 8) | std::size_t{p[3]};
    if (len > kMaxFrame) {
      corrupt = true;
      return std::nullopt;
    }
    if (buf_.size() - pos_ < 4 + len) return compact(), std::nullopt;
    std::string payload = buf_.substr(pos_ + 4, len);
    pos_ += 4 + len;
    return payload;
  }
  // Raw bytes not yet consumed (the handshake hello is not a frame).
  std::string_view pending() const { return std::string_view(buf_).substr(pos_); }
  void consume(std::size_t n) { pos_ += n; }

 private:
  void compact() {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  std::string buf_;
  std::size_t pos_ = 0;
};

// The protobuf protocol at 213, by hand: only the wire types the benchmark gateway writes.
namespace pb {

inline void varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
inline void integer(std::string& out, int field, std::int64_t v) {
  varint(out, static_cast<std::uint64_t>(field) << 3);
  varint(out, static_cast<std::uint64_t>(v));
}
inline void text(std::string& out, int field, std::string_view v) {
  varint(out, (static_cast<std::uint64_t>(field) << 3) | 2);
  varint(out, v.size());
  out.append(v);
}
inline void real(std::string& out, int field, double v) {
  varint(out, (static_cast<std::uint64_t>(field) << 3) | 1);
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}
// Appends one frame of message `id` and `payload`.
inline void append_frame(std::string& out, std::uint32_t id, std::string_view payload) {
  const auto n = static_cast<std::uint32_t>(4 + payload.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((n >> shift) & 0xFF));
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((id >> shift) & 0xFF));
  out.append(payload);
}
inline std::string frame(std::uint32_t id, std::string_view payload) {
  std::string out;
  append_frame(out, id, payload);
  return out;
}
// The message id at the start of a frame payload (0 when too short).
inline std::uint32_t id_of(std::string_view payload) {
  if (payload.size() < 4) return 0;
  std::uint32_t id = 0;
  for (int i = 0; i < 4; ++i) id = (id << 8) | static_cast<unsigned char>(payload[i]);
  return id;
}
// The value of varint field `field` at the top level of `message`, or nullopt.
inline std::optional<std::uint64_t> varint_field(std::string_view message, int field) {
  std::size_t at = 0;
  auto read = [&](std::uint64_t& v) {
    v = 0;
    for (int shift = 0; at < message.size() && shift < 64; shift += 7) {
      const auto b = static_cast<unsigned char>(message[at++]);
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  };
  while (at < message.size()) {
    std::uint64_t key = 0, v = 0;
    if (!read(key)) return std::nullopt;
    switch (key & 7) {
      case 0:
        if (!read(v)) return std::nullopt;
        if (static_cast<int>(key >> 3) == field) return v;
        break;
      case 1:
        at += 8;
        break;
      case 2:
        if (!read(v)) return std::nullopt;
        at += v;
        break;
      case 5:
        at += 4;
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace pb

}  // namespace quillon::bench
