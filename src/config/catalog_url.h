// The catalog's request URL and the scrubbing of URL credentials from every text we show.
// A base URL may carry user:password@host; no notice or diagnostic may reveal it. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// The base URL without any trailing "/", followed by "/pricing-policy".
std::string catalog_request_url(std::string_view base_url);

// True when the URL starts with http:// or https:// (letter case ignored).
bool has_http_scheme(std::string_view url);

// text with every credential of url (the user-info before "@"; the password, or the user when
// there is no password, as with a token; each as written and percent-decoded) and the user-info of
// any "scheme://user-info@host" replaced by "***".
std::string redact_credentials(std::string_view text, std::string_view url);

}  // namespace quillon
