// IB servers (>= 153) write every non-ASCII character of an error text, of the advanced order
// reject JSON and of a contract's long name as the six characters \uXXXX. This turns them back
// into UTF-8 (surrogate pairs joined; a lone surrogate becomes U+FFFD); raw UTF-8 passes through.
#pragma once

#include <string>
#include <string_view>

namespace quillon::tws {

std::string unescapeUnicode(std::string_view text);

}  // namespace quillon::tws
