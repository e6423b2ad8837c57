// The strategy catalog body handling on arbitrary bytes: encoding detection and decoding, the JSON
// reader, the outcome table of the entries, the merge into the built-in table and the notice.
// Properties: only the three expected failures; the decoded text is valid UTF-8; taken ids are
// unique; the merge keeps the built-in keys first and in order and adds each new id once; the
// notice is one line.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "config/body_encoding.h"
#include "config/catalog.h"
#include "config/catalog_body.h"
#include "config/instruments.h"
#include "fuzz_check.h"
#include "host/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillon;
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  try {
    const std::string text = decode_body_to_utf8(body);
    FUZZ_CHECK(utf8::decode_replace(text) == text);
  } catch (const BodyEncodingError&) {
  }

  CloseTimeTable remote;
  try {
    remote = close_times_from_body(body);
  } catch (const BodyEncodingError&) {
    return 0;
  } catch (const json::ParseError&) {
    return 0;
  } catch (const CatalogError& e) {
    FUZZ_CHECK(std::string_view(e.what()).find('\n') == std::string_view::npos);
    return 0;
  }

  std::set<std::string> ids;
  for (const auto& [id, value] : remote) FUZZ_CHECK(ids.insert(id).second);

  const CloseTimeTable builtin = builtin_strategy_close_et();
  const CloseTimeTable merged = merge_close_times(builtin, remote);
  std::size_t added = 0;
  for (const auto& id : ids) {
    bool known = false;
    for (const auto& row : builtin) known = known || row.first == id;
    if (!known) ++added;
  }
  FUZZ_CHECK(merged.size() == builtin.size() + added);
  for (std::size_t i = 0; i < builtin.size(); ++i) FUZZ_CHECK(merged[i].first == builtin[i].first);

  const std::string notice = updated_notice(merged);
  FUZZ_CHECK(notice.find('\n') == std::string::npos && notice.find('\r') == std::string::npos);
  return 0;
}
