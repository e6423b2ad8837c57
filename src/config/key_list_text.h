// Renders strategy ids as a bracketed list of quoted strings, as the "updated" catalog notice
// shows them: ['p96', 'p98', 'p130']. Each id between single quotes (double quotes when it holds
// a single quote and no double one); the quote in use and the backslash are escaped with a
// backslash; tab, line feed and carriage return as \t \n \r; other control, invisible and
// line-breaking characters as \xhh, \uhhhh or \Uhhhhhhhh; bytes that are not UTF-8 as \xhh.
// Printable non-ASCII characters stay as they are. The result never holds a line break. Pure.
#pragma once

#include <string>
#include <string_view>

#include "config/settings.h"

namespace quillon {

void append_quoted_key(std::string& out, std::string_view utf8);

// "['p96', 'p98']"; "[]" for an empty table.
std::string key_list_text(const CloseTimeTable& table);

}  // namespace quillon
