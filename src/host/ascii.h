// ASCII white space for texts whose formats know no other: gateway fields, signal fields, close
// times. Unicode white space (utf8::trim) is for what a person may type into a setting. Pure
// functions, thread-safe.
#pragma once

#include <string_view>

namespace quillon::ascii {

// Space, tab, line feed, carriage return, form feed, vertical tab: the "C" locale's isspace.
bool is_blank(char c);

// `text` without leading and trailing ASCII white space; other bytes, non-ASCII ones included,
// are kept.
std::string_view trim(std::string_view text);

}  // namespace quillon::ascii
