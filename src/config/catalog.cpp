/*
 * Fetches close times over HTTP and merges them into the settings, with exceptions stopped at two
 * levels. The inner fetch throws on a bad status or an unusable body; its caller turns that into a
 * notice and an empty table. The outer step takes an empty table as nothing to merge, and also
 * swallows what its own notice may throw.
 */
#include "config/catalog.h"

#include <exception>
#include <unordered_map>

#include "config/catalog_body.h"
#include "config/catalog_url.h"
#include "config/curl_http_fetch.h"
#include "config/key_list_text.h"

namespace quillon {
namespace {

constexpr std::string_view UPDATED_PREFIX =
    "[bridge] STRATEGY_CLOSE_ET updated from server catalog: ";
constexpr std::string_view FAILED_PREFIX = "[bridge] Could not fetch strategy catalog: ";

// A failure reason as one line: every control character becomes a blank.
std::string one_line(std::string_view text) {
  // The reason can include the server's own reason phrase, so a line break in it would split the
  // notice.
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = ' ';
  }
  return out;
}

CloseTimeTable fetch_or_throw(std::string_view base_url, CurlHttpFetch& http) {
  const std::string url = catalog_request_url(base_url);
  HttpResponse response = http.get(url);
  if (response.status < 200 || response.status > 299) {
    std::string what = "HTTP Error " + std::to_string(response.status);
    if (!response.reason.empty()) what += ": " + response.reason;
    throw CatalogError(what);
  }
  return close_times_from_body(response.body);
}

}  // namespace

CloseTimeTable _fetch_close_et_from_catalog(std::string_view base_url, CurlHttpFetch& http,
                                            Output& out) {
  std::string reason;
  try {
    return fetch_or_throw(base_url, http);
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "unknown failure";
  }
  try {
    // Redaction runs on the raw reason, before control characters are blanked and the text goes to
    // stdout.
    out.notice(fetch_failed_notice(redact_credentials(reason, base_url)));
  } catch (...) {
    // stdout is gone; start-up goes on and finds out at its own first write.
  }
  return {};
}

void _apply_remote_close_et(Settings& settings, const EnvLookup& env, CurlHttpFetch& http,
                            Output& out) {
  try {
    const auto base_url = env("EC2_REST_URL");
    if (!base_url || base_url->empty()) return;
    const CloseTimeTable remote = _fetch_close_et_from_catalog(*base_url, http, out);
    if (remote.empty()) return;
    // Assigned before the notice is written, so the merged table stands even if that write throws.
    settings.STRATEGY_CLOSE_ET = merge_close_times(settings.STRATEGY_CLOSE_ET, remote);
    out.notice(updated_notice(settings.STRATEGY_CLOSE_ET));
  } catch (...) {
    // Best effort: a failed notice write must not stop start-up.
  }
}

void _apply_remote_close_et(Settings& settings, const EnvLookup& env, Output& out) {
  CurlHttpFetch http;
  _apply_remote_close_et(settings, env, http, out);
}

CloseTimeTable merge_close_times(const CloseTimeTable& current, const CloseTimeTable& remote) {
  CloseTimeTable merged = current;
  // Views into `merged` would dangle, as its rows can move when it grows; the two inputs stay
  // unchanged here.
  std::unordered_map<std::string_view, std::size_t> row_of;  // views into current and remote
  for (std::size_t i = 0; i < current.size(); ++i) row_of.emplace(current[i].first, i);
  for (const auto& [id, value] : remote) {
    // merged.size() is the row a new key is about to get. Current [a=1, b=2] with remote [c=3,
    // a=4] gives [a=4, b=2, c=3]. A key repeated in the remote finds its row again, so its last
    // value wins.
    const auto [it, added] = row_of.emplace(id, merged.size());
    if (added) {
      merged.emplace_back(id, value);
    } else {
      merged[it->second].second = value;
    }
  }
  return merged;
}

std::string updated_notice(const CloseTimeTable& table) {
  return std::string(UPDATED_PREFIX) + key_list_text(table);
}

std::string fetch_failed_notice(std::string_view reason) {
  return std::string(FAILED_PREFIX) + one_line(reason);
}

}  // namespace quillon
