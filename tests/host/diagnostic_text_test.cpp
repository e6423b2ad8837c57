// What a diagnostic line may hold on stderr: valid UTF-8, no control character but tab (a gateway's
// error text could otherwise move the cursor, clear or retitle the host's terminal).
#include "host/diagnostic_text.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(DiagnosticText, InvalidUtf8BecomesReplacementAndControlsAreEscaped) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text", "Order rejected - reason: margin", "Order rejected - reason: margin"},
      {"UTF-8 kept", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"tab kept", "a\tb", "a\tb"},
      {"escape sequence", "\x1b]0;owned\x07 \x1b[2J", "\\x1b]0;owned\\x07 \\x1b[2J"},
      {"line breaks", "one\r\ntwo\rthree", "one\\x0d\\x0atwo\\x0dthree"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 controls",
       "\xC2\x9B"
       "31m \xC2\x85",
       "\\u009b31m \\u0085"},
      {"lone surrogates", "x\xED\xA0\x80y\xED\xBF\xBF", "x" + FFFD + "y" + FFFD},
      {"invalid bytes", "\xFF\xC3", FFFD + FFFD},
      {"backslash kept", "C:\\new\\table \\x41", "C:\\new\\table \\x41"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(diagnostic_text(c.text), c.shown) << c.what;
}

}  // namespace
}  // namespace quillon
