// The simulator's own side of the TWS socket framing: the client hello, length-prefixed frames of
// NUL-terminated fields, and the text forms a gateway writes for numbers. Pure: no socket, no
// thread, no clock. The reader works on the caller's byte buffer and never allocates by a length it
// has not checked against kMaxFrame.
//
// Hello (client -> server, once): "API\0", 4-byte big-endian length L, L bytes "v<min>..<max>"
// (or "v<n>"), optionally followed by " <connect options>". No NUL after the text.
// Frame (both ways afterwards): 4-byte big-endian length N, then N bytes; every field ends in NUL.
// From server version 201 the N bytes start with a 4-byte big-endian message id instead of the
// text id field, and the rest is either NUL-terminated fields or one protobuf message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::sim {

inline constexpr std::uint32_t kMaxFrame = 0xFFFFFF;  // what every client accepts
inline constexpr std::uint32_t kMaxHelloText = 1024;  // a version range is a few bytes
inline constexpr double kUnsetDouble = 1.7976931348623157e308;
inline constexpr long kUnsetInt = 2147483647;

// One complete client hello.
struct Hello {
  int min_version = 0;
  int max_version = 0;
  std::string options;  // connect options after the blank, if any
};

enum class ReadStatus { NeedMore, Ok, Corrupt };

// Reads the hello from the front of `buf`. On Ok, `consumed` is the number of bytes it used.
ReadStatus read_hello(std::string_view buf, Hello& hello, std::size_t& consumed,
                      std::string& error);

// Reads one frame from the front of `buf` and splits it into fields. A frame whose payload does not
// end in NUL, or whose length is 0 or above kMaxFrame, is Corrupt.
ReadStatus read_frame(std::string_view buf, std::vector<std::string>& fields, std::size_t& consumed,
                      std::string& error);

// Appends one frame holding `fields` to `out`.
void append_frame(std::string& out, const std::vector<std::string>& fields);

// One frame of server version 201 and up: its binary id and the payload after it (a view into the
// caller's buffer). A length below 4 (no room for the id) or above kMaxFrame is Corrupt.
ReadStatus read_binary_frame(std::string_view buf, std::uint32_t& id, std::string_view& payload,
                             std::size_t& consumed, std::string& error);
// Appends one frame of binary id `id` and `payload`.
void append_binary_frame(std::string& out, std::uint32_t id, std::string_view payload);
// Appends one frame of binary id `id` followed by `fields`, each ending in NUL, from index
// `first` on (1 skips the text id a field list starts with).
void append_binary_text_frame(std::string& out, std::uint32_t id,
                              const std::vector<std::string>& fields, std::size_t first);
// The NUL-terminated fields of a text payload; false when it does not end in NUL. An empty payload
// has no fields.
bool split_fields(std::string_view payload, std::vector<std::string>& fields);

// Builds a server message field by field, in the text forms a gateway uses.
class FieldList {
 public:
  FieldList& add(std::string_view text);
  FieldList& add(const char* text) { return add(std::string_view(text)); }
  FieldList& add(const std::string& text) { return add(std::string_view(text)); }
  FieldList& add(int value);
  FieldList& add(long value);
  FieldList& add(long long value);
  FieldList& add(bool value);
  FieldList& add(double value);        // Java style: 19875.0, 0.25, 1.7976931348623157E308
  FieldList& add_max(double value);    // empty when value is the unset double
  FieldList& add_max_int(long value);  // empty when value is the unset integer
  FieldList& add_qty(double value);    // quantity text: 2, -1, 0.5
  const std::vector<std::string>& fields() const { return fields_; }
  std::vector<std::string> take() { return std::move(fields_); }

 private:
  std::vector<std::string> fields_;
};

// Number texts as the gateway writes them.
std::string java_double(double value);
std::string qty_text(double value);
std::string money_text(double value);  // two decimals: 1100000.00

}  // namespace quillon::sim
