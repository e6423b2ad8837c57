// TWS API wire helpers for the benchmark gateway: building frames (4-byte big-endian length, then
// NUL-terminated fields) and cutting a received byte stream into frames and fields.
// Pure functions, no I/O, no thread. Separate from src/tws/ on purpose: the harness measures the
// bridge's codec and must not share it.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace quillon::bench
