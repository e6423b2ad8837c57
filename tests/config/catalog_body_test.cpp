#include "config/catalog_body.h"

#include <gtest/gtest.h>

#include "config/body_encoding.h"
#include "config/catalog.h"
#include "config/instruments.h"
#include "config/key_list_text.h"

namespace quillon {
namespace {

TEST(CatalogEntry, OutcomeTable) {
  const std::pair<const char*, EntryOutcome> cases[] = {
      {R"({"close_et": "15:45:00"})", EntryOutcome::Taken},
      {R"({"close_et": null, "x": 1})", EntryOutcome::Taken},
      {R"({"close_et": 5})", EntryOutcome::Taken},
      {R"({})", EntryOutcome::Skipped},
      {R"({"name": "close_et"})", EntryOutcome::Skipped},
      {R"("15:45:00")", EntryOutcome::Skipped},
      {R"("")", EntryOutcome::Skipped},
      {R"("close_et")", EntryOutcome::Fails},
      {R"("my close_et time")", EntryOutcome::Fails},
      {R"([])", EntryOutcome::Skipped},
      {R"(["close", "et", ["close_et"], "CLOSE_ET", "close_et "])", EntryOutcome::Skipped},
      {R"([1, "close_et"])", EntryOutcome::Fails},
      {R"(5)", EntryOutcome::Fails},
      {R"(0.5)", EntryOutcome::Fails},
      {R"(true)", EntryOutcome::Fails},
      {R"(false)", EntryOutcome::Fails},
      {R"(null)", EntryOutcome::Fails},
  };
  for (const auto& [entry, outcome] : cases) {
    EXPECT_EQ(entry_outcome(json::parse(entry)), outcome) << entry;
  }
}

TEST(CatalogBody, TakesCloseTimesInDocumentOrderWhateverTheirType) {
  const CloseTimeTable taken = close_times_from_body(
      R"({"other": 1, "strategy_catalog": {"p130": {"close_et": "15:30:00", "name": "x"},
          "p1": {"name": "no time"}, "p96": {"close_et": "15:45:00"}, "p7": "text",
          "p8": [], "p9": {"close_et": null}, "p10": {"close_et": [1]}}})");
  const CloseTimeTable expected = {
      {"p130", "15:30:00"}, {"p96", "15:45:00"}, {"p9", nullptr}, {"p10", json::Array{1}}};
  EXPECT_EQ(taken, expected);
}

TEST(CatalogBody, BodiesThatNameNothing) {
  for (const char* body : {R"({})", R"({"strategy_catalog": {}})",
                           R"({"strategy_catalog": {"p96": {"name": "x"}, "p98": "15:00"}})"}) {
    EXPECT_TRUE(close_times_from_body(body).empty()) << body;
  }
}

TEST(CatalogBody, BodiesThatFailTheWholeFetch) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", "catalog body is a list, not a JSON object"},
      {R"("x")", "catalog body is text, not a JSON object"},
      {R"({"strategy_catalog": null})", "\"strategy_catalog\" is null, not a JSON object"},
      {R"({"strategy_catalog": []})", "\"strategy_catalog\" is a list, not a JSON object"},
      {R"({"strategy_catalog": {"p96": {"close_et": "15:45:00"}, "p98": 5}})",
       "catalog entry 'p98' is a number, not an object with \"close_et\""},
      {R"({"strategy_catalog": {"p96": {"close_et": "15:45:00"}, "p\n98": "close_et"}})",
       "catalog entry 'p?98' is text, not an object with \"close_et\""},
  };
  for (const auto& [body, message] : cases) {
    try {
      close_times_from_body(body);
      ADD_FAILURE() << body;
    } catch (const CatalogError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  EXPECT_THROW(close_times_from_body(""), json::ParseError);
  EXPECT_THROW(close_times_from_body("{"), json::ParseError);
  EXPECT_THROW(close_times_from_body("\xEF\xBB\xBF\xEF\xBB\xBF{}"), json::ParseError);
  EXPECT_THROW(close_times_from_body("{\"\xFF\": 1}"), BodyEncodingError);
}

TEST(CatalogBody, DuplicateIdsKeepTheFirstPlaceAndTheLastValue) {
  const CloseTimeTable taken = close_times_from_body(
      R"({"strategy_catalog": {"a": {"close_et": "1"}, "b": {"close_et": "2"},
          "a": {"close_et": "3"}}})");
  const CloseTimeTable expected = {{"a", "3"}, {"b", "2"}};
  EXPECT_EQ(taken, expected);
}

TEST(CatalogMerge, OverridesInPlaceAndAppendsNewIdsInRemoteOrder) {
  const CloseTimeTable remote = {{"p130", "15:30:00"}, {"p96", "15:45:00"}, {"p2", nullptr}};
  const CloseTimeTable merged = merge_close_times(builtin_strategy_close_et(), remote);
  const CloseTimeTable expected = {
      {"p96", "15:45:00"},   {"p98", "15:59:00"},  {"p112", "15:59:00"},
      {"p114", "15:59:00"},  {"p115", "15:59:00"}, {"p120", "15:59:00"},
      {"p121e", "15:59:00"}, {"p130", "15:30:00"}, {"p2", nullptr}};
  EXPECT_EQ(merged, expected);
  EXPECT_EQ(updated_notice(merged),
            "[bridge] STRATEGY_CLOSE_ET updated from server catalog: ['p96', 'p98', 'p112', "
            "'p114', 'p115', 'p120', 'p121e', 'p130', 'p2']");
}

TEST(CatalogMerge, ManyNewIdsStayLinear) {
  CloseTimeTable remote;
  for (int i = 0; i < 200000; ++i) {
    std::string id = "s";  // not "s" + std::to_string(i): GCC 12 -O2 misreports it (-Wrestrict)
    id += std::to_string(i);
    remote.emplace_back(std::move(id), "15:00:00");
  }
  const CloseTimeTable merged = merge_close_times(builtin_strategy_close_et(), remote);
  ASSERT_EQ(merged.size(), 7u + 200000u);
  EXPECT_EQ(merged.back().first, "s199999");
}

TEST(KeyListText, KeysAreQuotedOnOneLine) {
  const std::pair<std::string, const char*> cases[] = {
      {"p96", "'p96'"},
      {"", "''"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "'both \\' and \"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"tab\tnl\ncr\r", "'tab\\tnl\\ncr\\r'"},
      {std::string("nul\0esc\x1b"
                   "del\x7f",
                   12),
       "'nul\\x00esc\\x1bdel\\x7f'"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "'caf\xC3\xA9 \xE2\x82\xAC'"},
      {"nel\xC2\x85 nbsp\xC2\xA0", "'nel\\x85 nbsp\\xa0'"},
      {"ls\xE2\x80\xA8 rlo\xE2\x80\xAE bom\xEF\xBB\xBF", "'ls\\u2028 rlo\\u202e bom\\ufeff'"},
      {"tag\xF3\xA0\x80\x81", "'tag\\U000e0001'"},
      {"bad\xFF\xC3", "'bad\\xff\\xc3'"},
  };
  for (const auto& [key, text] : cases) {
    std::string out;
    append_quoted_key(out, key);
    EXPECT_EQ(out, text);
  }
  EXPECT_EQ(key_list_text({}), "[]");
  EXPECT_EQ(key_list_text({{"a", nullptr}, {"b", 1}}), "['a', 'b']");
}

TEST(CatalogNotice, FailureReasonIsOneLine) {
  EXPECT_EQ(fetch_failed_notice("HTTP Error 404: Not Found"),
            "[bridge] Could not fetch strategy catalog: HTTP Error 404: Not Found");
  EXPECT_EQ(fetch_failed_notice("a\nb\r\tc"), "[bridge] Could not fetch strategy catalog: a b  c");
}

}  // namespace
}  // namespace quillon
