// UTF-8 helpers for text that crosses the process boundary: decoding with replacement (standard
// input), trimming of Unicode white space (input lines, settings), and stepping over code points
// (the JSON writer). The encoder is text::append_utf8. Pure functions, no I/O, thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/code_point.h"

namespace quillon::utf8 {

// One step of decoding at `pos`. On success `ok` is true and `length` bytes form `code_point`.
// On failure `length` is the maximal ill-formed subpart (at least one byte), which counts as one
// U+FFFD, the same cut that Python's 'replace' error handler makes.
struct Step {
  char32_t code_point;
  std::size_t length;
  bool ok;
};

// With `allow_surrogates`, the three-byte forms of U+D800..U+DFFF are accepted: the JSON reader
// keeps a lone \uXXXX surrogate that way so that the writer can give it back unchanged.
Step decode_step(std::string_view bytes, std::size_t pos, bool allow_surrogates = false);

// Decodes `bytes`, each maximal ill-formed subpart replaced by U+FFFD; the result is valid UTF-8.
std::string decode_replace(std::string_view bytes);

// White space as Unicode defines it (the characters Python's str.strip() removes).
// U+FEFF, the byte-order mark, is not white space.
bool is_space(char32_t code_point);

// `text` without leading and trailing Unicode white space. Ill-formed bytes are not white space.
std::string_view trim(std::string_view text);

}  // namespace quillon::utf8
