// A bracket's chain stops at the first order that does not go out, and one line says which of the
// three went out and which did not.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "orders/order_chain.h"

namespace quillon {
namespace {

TEST(OrderChain, StopsAtTheFirstOrderThatDoesNotGoOut) {
  const struct {
    std::size_t fails_at;  // 3: none fails
    bool raises;
    std::size_t expected_calls;
    // For a raised failure this is the exception's text behind the prefix "placeOrder failed: ",
    // not a string the callback returned.
    std::string why;
  } cases[] = {
      {3, false, 3, ""},
      {0, false, 1, "error 504: Not connected"},
      {1, false, 2, "error 504: Not connected"},
      {2, false, 3, "error 509: Send failed: the connection is lost"},
      {1, true, 2, "placeOrder failed: socket gone"},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> calls;
    const ChainOutcome outcome = send_chain(3, [&](std::size_t i) -> std::optional<std::string> {
      // Recorded before the outcome is decided, so the failing order counts as a call: a failure
      // at index 1 gives two calls, and index 2 is never tried.
      calls.push_back(i);
      // An empty optional means the order went out. Index 3 is never reached, so that row sends
      // all three.
      if (i != c.fails_at) return std::nullopt;
      if (c.raises) throw std::runtime_error("socket gone");
      return c.why;
    });
    EXPECT_EQ(calls.size(), c.expected_calls) << c.fails_at;
    // With no failure, the index equals the chain's length, 3.
    EXPECT_EQ(outcome.failed, c.fails_at);
    EXPECT_EQ(outcome.why, c.why);
    EXPECT_EQ(outcome.raised != nullptr, c.raises);
    // Rethrowing a null exception_ptr is undefined, so only rows that raise get here.
    if (c.raises) {
      EXPECT_THROW(std::rethrow_exception(outcome.raised), std::runtime_error);
    }
  }
}

// The index splits the line: orders before it are sent, the one at it carries the reason, later
// ones are just not sent. Even index 2 ends with nothing transmitted, as the end-of-day exit is
// the order that transmits the bracket.
TEST(OrderChain, TheCutLineNamesWhatWentOutAndWhatDidNot) {
  const long ids[3] = {1001, 1002, 1003};
  EXPECT_EQ(bracket_cut_message("MNQ", ids, 0, "error 504: Not connected"),
            "Bracket for MNQ cut short: entry 1001 not sent (error 504: Not connected), stop 1002 "
            "not sent, end-of-day exit 1003 not sent; nothing was transmitted");
  EXPECT_EQ(bracket_cut_message("MNQ", ids, 1, "placeOrder failed: socket gone"),
            "Bracket for MNQ cut short: entry 1001 sent, stop 1002 not sent (placeOrder failed: "
            "socket gone), end-of-day exit 1003 not sent; nothing was transmitted");
  EXPECT_EQ(bracket_cut_message("ES", ids, 2, "error 509: Send failed: the connection is lost"),
            "Bracket for ES cut short: entry 1001 sent, stop 1002 sent, end-of-day exit 1003 not "
            "sent (error 509: Send failed: the connection is lost); nothing was transmitted");
}

}  // namespace
}  // namespace quillon
