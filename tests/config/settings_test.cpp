// Reading the settings from an environment: defaults, the exact number forms, CONTRACTS splitting,
// and the first malformed number stopping the read.
#include "config/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace quillon {
namespace {

// Feeds read_settings a made-up environment and checks the Settings it returns, or the
// SettingsError it throws. env_of moves a map into the lookup it returns, so no test depends on
// the process's own variables. The lookup keeps a name that is absent (nullopt) apart from one set
// to empty text, and many cases rest on that difference. A test sets only the variables it is
// about and leaves the rest to their defaults. Failures are checked by type alone where the
// wording does not matter, and by the exact message where it does.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Settings, DefaultsWhenNothingIsSet) {
  const Settings s = read_settings(env_of({}));
  EXPECT_EQ(s.IB_HOST, "127.0.0.1");
  EXPECT_EQ(s.IB_PORT, 7497);
  EXPECT_EQ(s.IB_CLIENT_ID, 1);
  EXPECT_EQ(s.RISK_PCT, 0.01);
  EXPECT_EQ(s.CONTRACTS, std::vector<std::string>{"MNQ"});
  EXPECT_FALSE(s.IB_RECONNECT);
  EXPECT_EQ(s.MAX_POSITION, std::nullopt);     // no fixed cap
  EXPECT_EQ(s.QUILLON_JOURNAL, std::nullopt);  // the default place
  // The order of this list counts. Its length and both ends are pinned here, not the entries
  // between them.
  ASSERT_EQ(s.STRATEGY_CLOSE_ET.size(), 7u);
  EXPECT_EQ(s.STRATEGY_CLOSE_ET.front().first, "p96");
  EXPECT_EQ(s.STRATEGY_CLOSE_ET.back().first, "p121e");
  EXPECT_EQ(s.STRATEGY_CLOSE_ET.back().second, json::Value("15:59:00"));
}

// The usage text shows each variable's default from the table; set to that text, every variable
// must give what its absence gives, or the help would promise one thing and the bridge do another.
TEST(Settings, EachDefaultShownInTheTableReadsBackAsTheDefault) {
  std::map<std::string, std::string> shown;
  for (const SettingEntry& setting : setting_table()) {
    // "unset" is a word for the reader of the help, not a value: given to a numeric setting it
    // would be refused as malformed. Entries with no read function are left out as well.
    if (setting.read != nullptr && setting.default_text != "unset") {
      shown.emplace(setting.name, setting.default_text);
    }
  }
  const Settings absent = read_settings(env_of({}));
  const Settings set = read_settings(env_of(shown));
  EXPECT_EQ(set.IB_HOST, absent.IB_HOST);
  EXPECT_EQ(set.IB_PORT, absent.IB_PORT);
  EXPECT_EQ(set.IB_CLIENT_ID, absent.IB_CLIENT_ID);
  EXPECT_EQ(set.RISK_PCT, absent.RISK_PCT);
  EXPECT_EQ(set.MAX_POSITION, absent.MAX_POSITION);
  EXPECT_EQ(set.CONTRACTS, absent.CONTRACTS);
  EXPECT_EQ(set.IB_RECONNECT, absent.IB_RECONNECT);
  EXPECT_EQ(set.IB_PROTOCOL, absent.IB_PROTOCOL);
  EXPECT_EQ(set.MARGIN_SOURCE, absent.MARGIN_SOURCE);
  // Every variable the bridge reads, and only those, each once.
  std::vector<std::string> names;
  for (const SettingEntry& setting : setting_table()) names.emplace_back(setting.name);
  // Comparing vectors pins the order too, so an entry that is added, moved or repeated in the
  // table fails here until this list follows it.
  EXPECT_EQ(names,
            (std::vector<std::string>{"IB_HOST", "IB_PORT", "IB_CLIENT_ID", "IB_PROTOCOL",
                                      "IB_ACCOUNT", "RISK_PCT", "MAX_POSITION", "MAX_DAILY_LOSS",
                                      "MAX_ORDERS_PER_DAY", "CONTRACTS", "MARGIN_SOURCE",
                                      "EC2_REST_URL", "IB_RECONNECT", "QUILLON_JOURNAL"}));
}

TEST(Settings, HostIsTakenUnchanged) {
  EXPECT_EQ(read_settings(env_of({{"IB_HOST", " gw.local "}})).IB_HOST, " gw.local ");
  // Set but empty is not the same as absent: the host becomes "" and does not fall back to
  // 127.0.0.1.
  EXPECT_EQ(read_settings(env_of({{"IB_HOST", ""}})).IB_HOST, "");
}

TEST(Settings, WholeNumbers) {
  // Whitespace around the number is dropped, the no-break space (bytes C2 A0) included, and
  // leading zeros do not mean octal. That literal is written in two pieces because a hex escape
  // takes every hex digit after it, so "\xA04002" would be one oversized escape. The -1 case shows
  // that the reader checks the form and the int range, not whether a port is usable.
  const std::pair<const char*, int> cases[] = {
      {"4002", 4002},
      {" 4002 ", 4002},
      {"\t4002\n", 4002},
      {"+4002", 4002},
      {"-1", -1},
      {"0004002", 4002},
      {"\xC2\xA0"
       "4002",
       4002},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(read_settings(env_of({{"IB_PORT", text}})).IB_PORT, value) << text;
    EXPECT_EQ(read_settings(env_of({{"IB_CLIENT_ID", text}})).IB_CLIENT_ID, value) << text;
  }
}

TEST(Settings, MalformedWholeNumbers) {
  // Spaces are dropped only at the ends, so "4 002" fails. The last two cases are well formed but
  // too large: 2147483648 is one more than a 32-bit int holds, and the one before it does not fit
  // 64 bits either. Both must throw rather than wrap.
  const char* cases[] = {"",
                         " ",
                         "74.97",
                         "4002x",
                         "4 002",
                         "0x10",
                         "+",
                         "-",
                         "+-1",
                         "1e3",
                         "4_002",
                         "\xEF\xBC\x94",  // FULLWIDTH DIGIT FOUR
                         "99999999999999999999",
                         "2147483648"};
  for (const char* text : cases) {
    EXPECT_THROW(read_settings(env_of({{"IB_PORT", text}})), SettingsError) << text;
    EXPECT_THROW(read_settings(env_of({{"IB_CLIENT_ID", text}})), SettingsError) << text;
  }
}

TEST(Settings, Reals) {
  // The doubles are compared exactly, so each text must give the same double as the literal beside
  // it. 1e999 is beyond the range of a double and reads as infinity, not as an error.
  const std::pair<const char*, double> cases[] = {
      {"0.02", 0.02},     {"2e-2", 0.02},      {"2E-2", 0.02},    {" 0.02 ", 0.02},
      {"-0.01", -0.01},   {"0", 0.0},          {".5", 0.5},       {"5.", 5.0},
      {"+1.5", 1.5},      {"1e999", INFINITY}, {"inf", INFINITY}, {"-Infinity", -INFINITY},
      {"+INF", INFINITY},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(read_settings(env_of({{"RISK_PCT", text}})).RISK_PCT, value) << text;
  }
  // NaN is not equal even to itself, so these texts cannot join the table above and need isnan.
  for (const char* text : {"nan", "NaN", "-nan", "+NAN"}) {
    EXPECT_TRUE(std::isnan(read_settings(env_of({{"RISK_PCT", text}})).RISK_PCT)) << text;
  }
}

TEST(Settings, MalformedReals) {
  // The whole text must be a number. strtod would take the "nan" of "nanx", the "inf" of
  // "infinit", and "0x1p3" as 8; here all three are refused.
  const char* cases[] = {"",     "1%", ".",   "e5",  "1e",  "1e+",    "0x1p3",
                         "nanx", "in", "1,5", "- 1", "1_0", "infinit"};
  for (const char* text : cases) {
    EXPECT_THROW(read_settings(env_of({{"RISK_PCT", text}})), SettingsError) << text;
  }
}

// The day's limits: a loss in USD a P&L can reach (not negative, not nan or infinite) and a whole
// number of orders, both unset by default.
TEST(Settings, DailyLimits) {
  const Settings absent = read_settings(env_of({}));
  EXPECT_EQ(absent.MAX_DAILY_LOSS, std::nullopt);
  EXPECT_EQ(absent.MAX_ORDERS_PER_DAY, std::nullopt);
  const std::pair<const char*, double> losses[] = {{"500", 500.0}, {" 2.5e3 ", 2500.0}, {"0", 0.0}};
  for (const auto& [text, value] : losses) {
    EXPECT_EQ(read_settings(env_of({{"MAX_DAILY_LOSS", text}})).MAX_DAILY_LOSS, value) << text;
  }
  // RISK_PCT takes "-0.01", "nan" and "inf", but this limit refuses such values, so the two cannot
  // share one check.
  for (const char* text : {"", "-1", "nan", "inf", "five hundred"}) {
    EXPECT_THROW(read_settings(env_of({{"MAX_DAILY_LOSS", text}})), SettingsError) << text;
  }
  EXPECT_EQ(read_settings(env_of({{"MAX_ORDERS_PER_DAY", "40"}})).MAX_ORDERS_PER_DAY, 40);
  for (const char* text : {"", "-1", "2.5", "2147483648"}) {
    EXPECT_THROW(read_settings(env_of({{"MAX_ORDERS_PER_DAY", text}})), SettingsError) << text;
  }
}

TEST(Settings, MaxPosition) {
  // Zero is a cap in its own right and must not be confused with nullopt, which means no cap. The
  // largest value taken is 2147483647.
  const std::pair<const char*, std::int64_t> taken[] = {
      {"10", 10}, {" +3 ", 3}, {"0", 0}, {"2147483647", INT32_MAX}};
  for (const auto& [text, value] : taken) {
    EXPECT_EQ(read_settings(env_of({{"MAX_POSITION", text}})).MAX_POSITION, value) << text;
  }
  for (const char* text : {"", "-1", "2.5", "ten", "9223372036854775808"}) {
    EXPECT_THROW(read_settings(env_of({{"MAX_POSITION", text}})), SettingsError) << text;
  }
  // Beyond 32 bits is out of range, as for IB_PORT and IB_CLIENT_ID.
  for (const char* text : {"2147483648", "9223372036854775807", "-2147483649"}) {
    try {
      read_settings(env_of({{"MAX_POSITION", text}}));
      // ADD_FAILURE records the failure and lets the loop go on to the next text, where FAIL would
      // leave the test.
      ADD_FAILURE() << text;
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("MAX_POSITION is out of range, got \"") + text + "\"");
    }
  }
  // Read after RISK_PCT: a malformed RISK_PCT is the one named.
  try {
    read_settings(env_of({{"RISK_PCT", "x"}, {"MAX_POSITION", "y"}}));
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "RISK_PCT must be a number, got \"x\"");
  }
}

TEST(Settings, TheFirstMalformedSettingIsNamed) {
  try {
    // The map sorts IB_CLIENT_ID before IB_PORT, yet IB_PORT is the one named: the order of
    // reading decides, not the order in the environment.
    read_settings(env_of({{"IB_PORT", "74.97"}, {"IB_CLIENT_ID", "x"}, {"RISK_PCT", "y"}}));
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "IB_PORT must be a whole number, got \"74.97\"");
  }
  try {
    read_settings(env_of({{"IB_CLIENT_ID", "7"}, {"RISK_PCT", "a\nb"}}));
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "RISK_PCT must be a number, got \"a\\nb\"");  // still one line
  }
}

TEST(Settings, ReconnectIsExactlyZeroOrOne) {
  EXPECT_TRUE(read_settings(env_of({{"IB_RECONNECT", "1"}})).IB_RECONNECT);
  EXPECT_FALSE(read_settings(env_of({{"IB_RECONNECT", "0"}})).IB_RECONNECT);
  // The text itself is compared, with no trimming and no number parsing, so "01" and "-0" are
  // refused although they equal 1 and 0.
  for (const char* text : {"", " 1", "1 ", "01", "2", "true", "yes", "on", "-0"}) {
    EXPECT_THROW(read_settings(env_of({{"IB_RECONNECT", text}})), SettingsError) << text;
  }
  try {
    read_settings(env_of({{"IB_RECONNECT", "yes"}}));
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "IB_RECONNECT must be 0 or 1, got \"yes\"");
  }
}

TEST(Settings, ProtocolIsAutoTextOrProtobuf) {
  EXPECT_EQ(read_settings(env_of({})).IB_PROTOCOL, tws::ProtocolChoice::Auto);
  const std::pair<const char*, tws::ProtocolChoice> cases[] = {
      {"auto", tws::ProtocolChoice::Auto},
      {"text", tws::ProtocolChoice::Text},
      {"protobuf", tws::ProtocolChoice::Protobuf},
  };
  for (const auto& [text, choice] : cases) {
    EXPECT_EQ(read_settings(env_of({{"IB_PROTOCOL", text}})).IB_PROTOCOL, choice) << text;
  }
  // Case and spaces count here: "Text" and " auto" fail. Empty text is an error too, while an
  // absent variable gives Auto.
  for (const char* text : {"", "Text", " auto", "pb", "193"}) {
    try {
      read_settings(env_of({{"IB_PROTOCOL", text}}));
      ADD_FAILURE() << text;
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("IB_PROTOCOL must be auto, text or protobuf, got \"") + text + "\"");
    }
  }
}

TEST(Settings, MarginSourceIsExactlyTableOrGateway) {
  EXPECT_EQ(read_settings(env_of({})).MARGIN_SOURCE, MarginSource::Table);
  EXPECT_EQ(read_settings(env_of({{"MARGIN_SOURCE", "table"}})).MARGIN_SOURCE, MarginSource::Table);
  EXPECT_EQ(read_settings(env_of({{"MARGIN_SOURCE", "gateway"}})).MARGIN_SOURCE,
            MarginSource::Gateway);
  for (const char* text : {"", "Gateway", " gateway", "ib", "1"}) {
    try {
      read_settings(env_of({{"MARGIN_SOURCE", text}}));
      ADD_FAILURE() << "accepted " << text;
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("MARGIN_SOURCE must be table or gateway, got \"") + text + "\"");
    }
  }
}

TEST(Settings, JournalIsTakenAsWrittenAndNeverEmpty) {
  // The reader gives "off" no special form: it comes back as plain text, just as "OFF" and a path
  // do, with outer spaces kept.
  for (const char* text : {"off", "/tmp/j.sqlite", " spaced name ", "relative/j.sqlite", "OFF"}) {
    EXPECT_EQ(read_settings(env_of({{"QUILLON_JOURNAL", text}})).QUILLON_JOURNAL,
              std::optional<std::string>(text));
  }
  try {
    read_settings(env_of({{"QUILLON_JOURNAL", ""}}));
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "QUILLON_JOURNAL must be a file path or off, got \"\"");
  }
}

TEST(Settings, AccountIsTrimmedAndNeverEmpty) {
  EXPECT_EQ(read_settings(env_of({})).IB_ACCOUNT, std::nullopt);  // the login's only account
  for (const auto& [text, account] : std::map<std::string, std::string>{
           {"DU222", "DU222"}, {" DU222\t", "DU222"}, {"U1234567", "U1234567"}}) {
    EXPECT_EQ(read_settings(env_of({{"IB_ACCOUNT", text}})).IB_ACCOUNT,
              std::optional<std::string>(account));
  }
  // Emptiness is judged after trimming, but the message quotes the text as it was set, so two
  // spaces appear as two spaces.
  for (const char* text : {"", "  "}) {
    try {
      read_settings(env_of({{"IB_ACCOUNT", text}}));
      FAIL() << text;
    } catch (const SettingsError& e) {
      // One side is a std::string, so this compares characters. With two C strings EXPECT_EQ would
      // compare pointers, which is why other tests use EXPECT_STREQ.
      EXPECT_EQ(e.what(), "IB_ACCOUNT must name an account, got \"" + std::string(text) + "\"");
    }
  }
}

TEST(Settings, Contracts) {
  using List = std::vector<std::string>;
  // Each comma splits, and empty pieces are kept: "MNQ,,ES" gives three entries, "," gives two and
  // "" gives one. Pieces are trimmed, of the no-break space and the ideographic space (E3 80 80)
  // too, but case and duplicates stay, so code using the list must expect empty and repeated
  // names. The last literal is split because the E of "ES" would otherwise be read as part of the
  // hex escape.
  const std::pair<const char*, List> cases[] = {
      {"MNQ", {"MNQ"}},
      {" MNQ , MES ", {"MNQ", "MES"}},
      {"MNQ,,ES", {"MNQ", "", "ES"}},
      {"", {""}},
      {"mnq", {"mnq"}},
      {"MNQ,MNQ", {"MNQ", "MNQ"}},
      {",", {"", ""}},
      {"MNQ,\xC2\xA0"
       "ES\xE3\x80\x80",
       {"MNQ", "ES"}},
  };
  for (const auto& [text, list] : cases) {
    EXPECT_EQ(read_settings(env_of({{"CONTRACTS", text}})).CONTRACTS, list) << text;
  }
}

}  // namespace
}  // namespace quillon
