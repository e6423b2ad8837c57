// The JSON reader and writer rules that the host relies on, as tables of cases, and the example
// lines of every message type byte for byte.
#include "host/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillon::json {
namespace {

// NaN compares unequal even to itself, so it cannot sit in a table checked with EXPECT_EQ on
// values. It has its own reader test, and the writer tables can use it because they compare text.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// --- reader -------------------------------------------------------------------------------------

struct ReadCase {
  const char* text;
  Value expected;
};

// Parsing is compared by value here; the kind of each number is checked in the next test. A real
// too large for a double becomes infinity, so 1e400 is accepted, while whole numbers are taken
// only within the signed 64-bit range, whose two ends are both listed.
TEST(JsonReader, AcceptsAndKeepsKinds) {
  const ReadCase cases[] = {
      {"1", Value(1)},
      {"-0", Value(0)},
      {"0.9", Value(0.9)},
      {"1.0", Value(1.0)},
      {"1e2", Value(100.0)},
      {"1E+2", Value(100.0)},
      {"-12.5e-1", Value(-1.25)},
      {"-0.0", Value(-0.0)},
      {"9223372036854775807", Value(9223372036854775807LL)},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"1e400", Value(Inf)},
      {"-1e400", Value(-Inf)},
      {"Infinity", Value(Inf)},
      {"-Infinity", Value(-Inf)},
      {"true", Value(true)},
      {"false", Value(false)},
      {"null", Value(nullptr)},
      {" \t\r\n [1, 2.5, \"x\"] \n", Value(Array{1, 2.5, "x"})},
      {"[]", Value(Array{})},
      {"{}", Value(Object{})},
      {R"("a\"b\\c\/d\b\f\n\r\t")", Value("a\"b\\c/d\b\f\n\r\t")},
      {R"("\u00e9\u2026")", Value("\xC3\xA9\xE2\x80\xA6")},
      {R"("\uD83D\uDE00")", Value("\xF0\x9F\x98\x80")},  // surrogate pair: U+1F600
      {R"("\ud83d\ude00")", Value("\xF0\x9F\x98\x80")},
      {R"("\u0000")", Value(std::string(1, '\0'))},
      {"\"\xC3\xA9\"", Value("\xC3\xA9")},  // raw UTF-8 passes through
      {R"({"a": {"b": [null]}})", Value(Object{{"a", Object{{"b", Array{nullptr}}}}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.text), c.expected) << c.text;
  }
}

// A fraction or an exponent makes a number real even when its value is whole: 1e0 equals 1 but is
// not an integer. The kinds are asked for directly, so the result does not depend on how Value
// equality treats 1 and 1.0.
TEST(JsonReader, WholeAndRealStayApart) {
  EXPECT_TRUE(parse("1").is_integer());
  EXPECT_TRUE(parse("1.0").is_real());
  EXPECT_TRUE(parse("1e0").is_real());
  EXPECT_TRUE(parse("0.9").is_real());
}

TEST(JsonReader, NaNIsARealNaN) {
  const Value v = parse("NaN");
  ASSERT_TRUE(v.is_real());
  EXPECT_TRUE(std::isnan(v.as_real()));
  // Minus zero compares equal to plain zero, so only the sign bit can show that the reader kept
  // the minus.
  EXPECT_TRUE(std::signbit(parse("-0.0").as_real()));
}

// A repeated key overwrites the value but keeps its first position: a, b, a gives two members,
// with a still in front and holding 3. Looking up an absent key gives a null pointer, so callers
// must test the result before following it.
TEST(JsonReader, LastDuplicateWinsInPlaceOfTheFirst) {
  const Value v = parse(R"({"a": 1, "b": 2, "a": 3})");
  EXPECT_EQ(v, Value(Object{{"a", 3}, {"b", 2}}));
  EXPECT_EQ(v.find("a")->as_integer(), 3);
  EXPECT_EQ(v.find("c"), nullptr);
}

TEST(JsonReader, LastDuplicateWinsInLargeObjects) {
  std::string text = "{";
  // Each round ends with a comma and a space, so the two repeated keys can be appended directly.
  // The text then names 42 members, of which 40 remain: k3 and k39 keep indexes 3 and 39 and take
  // the later values, which also change kind.
  for (int i = 0; i < 40; ++i)
    text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  text += R"("k3": "last", "k39": true})";
  const Value v = parse(text);
  ASSERT_EQ(v.as_object().size(), 40u);
  EXPECT_EQ(v.as_object()[3], Member("k3", Value("last")));
  EXPECT_EQ(v.as_object()[39], Member("k39", Value(true)));
}

TEST(JsonReader, KeepsDocumentOrder) {
  // The keys are neither in ascending nor in descending order, so storage that sorted them would
  // fail here.
  const Value v = parse(R"({"z": 1, "a": 2, "m": 3})");
  ASSERT_EQ(v.as_object().size(), 3u);
  EXPECT_EQ(v.as_object()[0].first, "z");
  EXPECT_EQ(v.as_object()[1].first, "a");
  EXPECT_EQ(v.as_object()[2].first, "m");
}

TEST(JsonReader, KeepsALoneSurrogateForTheWriter) {
  const Value v = parse(R"("\ud800x\udc00")");
  EXPECT_EQ(write(v), R"("\ud800x\udc00")");
  EXPECT_EQ(write(parse(R"("\ud83d\u0041")")), R"("\ud83dA")");
}

TEST(JsonReader, RejectsBadJson) {
  // The non-finite tokens are matched by exact spelling and case, and a minus is accepted before
  // Infinity but not before NaN. The two long numbers lie one step outside the signed 64-bit range
  // and are errors, neither wrapped nor turned into reals. The literal holding \x01 is split
  // because a C++ hex escape would otherwise take the following b as another digit.
  const char* cases[] = {
      "",
      " ",
      "{\"type\": \"shutdown\"} x",
      "{\"type\": \"shutdown\"}{}",
      "1 2",
      "01",
      "1.",
      ".5",
      "+1",
      "-",
      "1e",
      "1e+",
      "nan",
      "NAN",
      "inf",
      "-NaN",
      "+Infinity",
      "Infinit",
      "[1, 2",
      "[1, 2,]",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\": 1,}",
      "{'a': 1}",
      "{a: 1}",
      "\"abc",
      "\"a\tb\"",  // raw tab
      "\"a\nb\"",  // raw line feed
      "\"a\x01"
      "b\"",  // raw control character
      R"("\x")",
      R"("\u12")",
      R"("\u12G4")",
      "\xEF\xBB\xBF{}",  // byte-order mark
      "9223372036854775808",
      "-9223372036854775809",
      "tru",
      "nul",
  };
  for (const char* text : cases) {
    EXPECT_THROW(parse(text), ParseError) << text;
  }
}

// Offsets count from zero and point at the offending character, past any white space. In the first
// text the object fills 0 to 7, the space is 8 and the x is 9; in the second the @ is at 4.
TEST(JsonReader, ErrorsAreOneLineWithTheOffset) {
  try {
    parse("{\"a\": 1} x");
    // Reached only if parse returns normally; without it a missing exception would let the test
    // pass.
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_STREQ(e.what(), "Extra data (char 9)");
    EXPECT_EQ(e.offset(), 9u);
  }
  try {
    parse("[1, @]");
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_STREQ(e.what(), "Expecting value (char 4)");
  }
}

TEST(JsonReader, DeepNestingIsBadJsonNotACrash) {
  // A parser that recursed without a bound could exhaust the stack on this many open brackets
  // before it noticed that none is closed. The balanced 200 levels below set the other side: a
  // depth limit must not be lower than that.
  const std::string deep(100000, '[');
  EXPECT_THROW(parse(deep), ParseError);
  std::string ok(200, '[');
  ok += std::string(200, ']');
  EXPECT_NO_THROW(parse(ok));
}

// --- writer -------------------------------------------------------------------------------------

struct RealCase {
  double value;
  const char* text;
};

// The digits are text::append_shortest_real's (tests/text); JSON adds its bare non-finite tokens.
TEST(JsonWriter, RealsInShortestFormWithJsonsNonFiniteTokens) {
  // The .0 on 5400.0 is what makes the reader return a real; a bare 5400 would come back as an
  // integer. The sum 0.1 + 0.2 needs all 17 digits, since 0.3 is a different double.
  const RealCase cases[] = {
      {5400.0, "5400.0"}, {-0.0, "-0.0"},      {0.1 + 0.2, "0.30000000000000004"},
      {1e-05, "1e-05"},   {1e16, "1e+16"},     {NaN, "NaN"},
      {Inf, "Infinity"},  {-Inf, "-Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write(Value(c.value)), c.text) << c.text;
  }
}

TEST(JsonWriter, RealsReadBackToTheSameDouble) {
  // The samples include the smallest positive double, 5e-324, and values that need many digits.
  // 1e22 must keep its exponent or a fraction: as bare digits it would be a whole number beyond 64
  // bits, which the reader rejects.
  const double samples[] = {0.1, 2.0 / 3.0, 1e-7 / 3.0, 123.456e20, 4.35, 5e-324, 1e22, 2e-5};
  for (double d : samples) {
    const Value back = parse(write(Value(d)));
    ASSERT_TRUE(back.is_real());
    // Compared exactly, with no tolerance, because one lost digit would already give a
    // neighbouring double.
    EXPECT_EQ(back.as_real(), d);
  }
}

TEST(JsonWriter, WholeNumbersPlain) {
  EXPECT_EQ(write(Value(0)), "0");
  EXPECT_EQ(write(Value(-17)), "-17");
  // The lowest value has no positive counterpart in 64 bits, so writing a minus and then the
  // negated number would overflow here.
  EXPECT_EQ(write(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
}

struct TextCase {
  // A std::string and not a char pointer, because one case holds a zero byte and needs its
  // explicit length.
  std::string utf8;
  const char* json;
};

TEST(JsonWriter, TextIsAsciiOnly) {
  // Characters above U+FFFF become two escapes. For U+10FFFF, subtracting 0x10000 leaves 0xFFFFF;
  // its upper and lower ten bits are both 0x3FF, added to 0xD800 and 0xDC00 to give dbff and dfff.
  // DEL is escaped although it is ASCII, and the slash is not, although the reader accepts it
  // escaped.
  const TextCase cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"a/b", R"("a/b")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", R"("\u007f")"},
      {"~ ", R"("~ ")"},
      {"\xC3\xA9", R"("\u00e9")"},
      {"\xE2\x80\xA6", R"("\u2026")"},
      {"\xEF\xBB\xBF", R"("\ufeff")"},
      {"\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
      {"\xF4\x8F\xBF\xBF", R"("\udbff\udfff")"},
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},            // not UTF-8: one replacement per bad byte
      {"\xE2\x80", R"("\ufffd")"},  // truncated sequence: one replacement
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write(Value(c.utf8)), c.json) << c.json;
  }
}

TEST(JsonWriter, SeparatorsAndOrder) {
  // One space follows each comma and colon, none goes inside brackets, and z stays ahead of a
  // because members are written in insertion order.
  EXPECT_EQ(write(Value(Object{{"z", 1}, {"a", Array{true, false, nullptr}}, {"e", Object{}}})),
            R"({"z": 1, "a": [true, false, null], "e": {}})");
  EXPECT_EQ(write(Value(Array{})), "[]");
}

// --- the example line of every message type ----------------------------------------------------

TEST(JsonWriter, ExampleMessagesByteForByte) {
  struct Example {
    Value message;
    const char* line;
  };
  // The C++ literal decides the kind and so the bytes: qty given as 2 is written 2, while
  // fill_price given as 19875.0 keeps its .0. A value that is not known stays in the line as null.
  const Example examples[] = {
      {Object{{"type", "status"},
              {"status", "connected"},
              {"message", "Connected to IB Gateway. Waiting for account value\xE2\x80\xA6"}},
       R"({"type": "status", "status": "connected", "message": "Connected to IB Gateway. Waiting for account value\u2026"})"},
      {Object{{"type", "status"},
              {"status", "blocked"},
              {"message", "[debug] Signal dropped: ES not in CONTRACTS=['MNQ', 'MES']"}},
       R"({"type": "status", "status": "blocked", "message": "[debug] Signal dropped: ES not in CONTRACTS=['MNQ', 'MES']"})"},
      {Object{{"type", "tick"}, {"contract", "MNQ"}, {"price", 19874.75}},
       R"({"type": "tick", "contract": "MNQ", "price": 19874.75})"},
      {Object{{"type", "fill"},
              {"ts", "2026-04-02T14:15:01.250000+00:00"},
              {"contract", "MNQ"},
              {"side", "BUY"},
              {"qty", 2},
              {"fill_price", 19875.0},
              {"order_id", 17}},
       R"({"type": "fill", "ts": "2026-04-02T14:15:01.250000+00:00", "contract": "MNQ", "side": "BUY", "qty": 2, "fill_price": 19875.0, "order_id": 17})"},
      {Object{{"type", "account"},
              {"net_liq", 1100000.0},
              {"realized_pnl", 0.0},
              {"unrealized_pnl", -12.5},
              {"realized_pnl_month", nullptr}},
       R"({"type": "account", "net_liq": 1100000.0, "realized_pnl": 0.0, "unrealized_pnl": -12.5, "realized_pnl_month": null})"},
      {Object{{"type", "positions"},
              {"positions", Array{Object{{"contract", "MES"}, {"qty", 0}},
                                  Object{{"contract", "MNQ"}, {"qty", 2}}}}},
       R"({"type": "positions", "positions": [{"contract": "MES", "qty": 0}, {"contract": "MNQ", "qty": 2}]})"},
      {Object{{"type", "validation"},
              {"can_trade", false},
              {"account_nlv", 100000.0},
              {"available_risk_budget", 1000.0},
              {"risk_pct", 0.01},
              {"enabled_contracts", Array{"MNQ"}},
              {"summary",
               "Trading blocked. Account $100,000 with risk 1.0% does not provide enough margin "
               "budget for MNQ."},
              {"issues", Array{Object{{"contract", "MNQ"},
                                      {"initial_margin", 5400.0},
                                      {"available_risk_budget", 1000.0},
                                      {"required_account_size", 540000.0},
                                      {"required_risk_pct", 0.054}}}}},
       R"({"type": "validation", "can_trade": false, "account_nlv": 100000.0, "available_risk_budget": 1000.0, "risk_pct": 0.01, "enabled_contracts": ["MNQ"], "summary": "Trading blocked. Account $100,000 with risk 1.0% does not provide enough margin budget for MNQ.", "issues": [{"contract": "MNQ", "initial_margin": 5400.0, "available_risk_budget": 1000.0, "required_account_size": 540000.0, "required_risk_pct": 0.054}]})"},
  };
  for (const auto& e : examples) {
    EXPECT_EQ(write(e.message), e.line);
    // The reader gives back the same value, so the line survives a round trip unchanged.
    EXPECT_EQ(write(parse(e.line)), e.line);
  }
}

// Standard JSON has no NaN, so a strict parser on the other end would reject such a line; this
// reader accepts it.
TEST(JsonWriter, NonFiniteRiskIsABareToken) {
  EXPECT_EQ(write(Value(Object{{"risk_pct", NaN}})), R"({"risk_pct": NaN})");
}

}  // namespace
}  // namespace quillon::json
