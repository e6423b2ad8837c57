/*
 * Trims by narrowing a view without copying, so the result stays valid only while the caller's
 * buffer does.
 */
#include "host/ascii.h"

namespace quillon::ascii {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace quillon::ascii
