// Turns the bytes of a JSON response body into UTF-8 text. The encoding is recognised by the first
// bytes, as JSON readers commonly do: a byte-order mark (UTF-32, UTF-16, UTF-8; removed), else the
// pattern of zero bytes among the first four (a JSON text starts with an ASCII character), else
// UTF-8. Bytes that are not valid in the recognised encoding (lone surrogates included) fail.
// Pure functions, no I/O.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quillon {

enum class BodyEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

// The body cannot be decoded; what() names the encoding and the byte offset.
class BodyEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DetectedEncoding {
  BodyEncoding encoding;
  std::size_t bom_bytes;  // bytes of byte-order mark to skip
};

DetectedEncoding detect_body_encoding(std::string_view bytes);

std::string_view encoding_name(BodyEncoding encoding);

// The body as UTF-8, without its byte-order mark. Throws BodyEncodingError.
std::string decode_body_to_utf8(std::string_view bytes);

}  // namespace quillon
