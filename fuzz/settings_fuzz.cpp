// The settings reader on arbitrary environment values. The input is cut at NUL bytes into the
// values of IB_HOST, IB_PORT, IB_CLIENT_ID, RISK_PCT and CONTRACTS, in that order; a value that is
// the single byte 0x01 (or missing) stands for an absent variable. Properties: the reader returns
// settings or throws SettingsError, nothing else; CONTRACTS has one entry per comma plus one, each
// trimmed; IB_HOST is taken unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "fuzz_check.h"
#include "host/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillon;
  static const char* const kNames[] = {"IB_HOST", "IB_PORT", "IB_CLIENT_ID", "RISK_PCT",
                                       "CONTRACTS"};
  std::vector<std::optional<std::string>> values(5);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  for (std::size_t i = 0; i < 5 && at <= input.size(); ++i) {
    const std::size_t end = std::min(input.find('\0', at), input.size());
    const std::string_view value = input.substr(at, end - at);
    if (value != "\x01") values[i] = std::string(value);
    at = end + 1;
  }
  const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
    for (std::size_t i = 0; i < 5; ++i) {
      if (name == kNames[i]) return values[i];
    }
    return std::nullopt;
  };

  Settings settings;
  try {
    settings = read_settings(env);
  } catch (const SettingsError& e) {
    FUZZ_CHECK(std::string_view(e.what()).find('\n') == std::string_view::npos);
    return 0;
  }
  FUZZ_CHECK(settings.IB_HOST == values[0].value_or("127.0.0.1"));
  if (values[4]) {
    const std::size_t commas =
        static_cast<std::size_t>(std::count(values[4]->begin(), values[4]->end(), ','));
    FUZZ_CHECK(settings.CONTRACTS.size() == commas + 1);
  } else {
    FUZZ_CHECK(settings.CONTRACTS == std::vector<std::string>{"MNQ"});
  }
  for (const auto& entry : settings.CONTRACTS) FUZZ_CHECK(utf8::trim(entry) == entry);
  return 0;
}
