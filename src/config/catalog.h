// The strategy close-time catalog: at start-up, when EC2_REST_URL names a catalog service, one GET
// of "<base URL without trailing slashes>/pricing-policy", and the close times it names merged
// into STRATEGY_CLOSE_ET. Best effort: any failure writes one notice line and leaves the table as
// it was. Main thread, before the broker session and the reader thread exist; no lock needed.
//
// The two plain-text lines it may write to stdout (the only non-JSON lines there):
//   [bridge] STRATEGY_CLOSE_ET updated from server catalog: ['p96', 'p98', ..., 'p130']
//   [bridge] Could not fetch strategy catalog: <one-line reason, URL credentials scrubbed>
#pragma once

#include <string>
#include <string_view>

#include "config/curl_http_fetch.h"
#include "config/settings.h"
#include "host/output.h"

namespace quillon {

// The close times the catalog at base_url names, in catalog order; empty when it names none or
// when the fetch failed (the failure notice is then written). Raises nothing.
CloseTimeTable _fetch_close_et_from_catalog(std::string_view base_url, CurlHttpFetch& http,
                                            Output& out);

// Reads EC2_REST_URL; absent or empty: nothing happens. Otherwise fetches, and when the catalog
// names close times, replaces settings.STRATEGY_CLOSE_ET with the merge and writes the "updated"
// notice. Raises nothing.
void _apply_remote_close_et(Settings& settings, const EnvLookup& env, CurlHttpFetch& http,
                            Output& out);
// The same with a CurlHttpFetch of default options.
void _apply_remote_close_et(Settings& settings, const EnvLookup& env, Output& out);

// Every current key in its order, with the remote value where the remote names it; then the
// remote keys the current table lacks, in remote order.
CloseTimeTable merge_close_times(const CloseTimeTable& current, const CloseTimeTable& remote);

// "[bridge] STRATEGY_CLOSE_ET updated from server catalog: ['p96', 'p98']": the keys as a list
// of quoted strings in table order. A key is shown as its repr would be (single quotes, or double
// quotes when it holds a single quote and no double one; backslash escapes for the quote, the
// backslash, control, invisible and line-breaking characters), so the notice stays one line.
std::string updated_notice(const CloseTimeTable& table);
std::string fetch_failed_notice(std::string_view reason);

}  // namespace quillon
