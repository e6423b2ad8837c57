/*
 * Builds the catalog's request URL, checks its scheme and removes credentials from text before it
 * is shown. Redaction runs in two passes: the first cuts the user-info out of the given URL and
 * replaces its secret forms wherever they occur, the second masks user-info in front of a host in
 * whatever URLs the text itself holds. The functions share no state and work on copies, so the
 * caller's text stays as it was.
 */
#include "config/catalog_url.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "text/code_point.h"

namespace quillon {
namespace {

constexpr std::string_view REDACTED = "***";

// Only s is lowered, so prefix must already be in lower case. The cast matters because
// std::tolower is undefined for negative char values.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An incomplete or non-hex escape is kept as written: "%4" and "%zz" pass through, while "%40"
    // becomes "@" (4 * 16 + 0 = 64).
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = text::hex_digit_value(s[i + 1]);
      const int lo = text::hex_digit_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The authority of a URL: after "scheme://" (or from the start when there is no scheme) up to
// the first "/", "?" or "#".
std::string_view authority_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos) url.remove_prefix(scheme_end + 3);
  return url.substr(0, url.find_first_of("/?#"));
}

void replace_all(std::string& text, std::string_view needle, std::string_view with) {
  if (needle.empty()) return;
  // The search resumes behind the inserted text, so a needle that occurs in the replacement cannot
  // loop forever.
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + with.size())) {
    text.replace(at, needle.size(), with);
  }
}

// "scheme://user-info@" anywhere in text, e.g. a redirect target echoed by an error.
void redact_embedded_user_info(std::string& text) {
  for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    const std::size_t start = at + 3;
    std::size_t end = start;
    std::size_t last_at = std::string::npos;
    while (end < text.size()) {
      const char c = text[end];
      if (c == '/' || c == '?' || c == '#' || c == '\'' || c == '"' || c == '<' || c == '>' ||
          std::isspace(static_cast<unsigned char>(c))) {
        break;
      }
      if (c == '@') last_at = end;
      ++end;
    }
    if (last_at != std::string::npos) text.replace(start, last_at - start, REDACTED);
  }
}

}  // namespace

std::string catalog_request_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string url(base_url);
  url += "/pricing-policy";
  return url;
}

bool has_http_scheme(std::string_view url) {
  return starts_with_nocase(url, "http://") || starts_with_nocase(url, "https://");
}

std::string redact_credentials(std::string_view text, std::string_view url) {
  std::string out(text);
  const std::string_view authority = authority_of(url);
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view user_info = authority.substr(0, at);
    const auto colon = user_info.find(':');
    const std::string_view user = user_info.substr(0, colon);
    const std::string_view password =
        colon == std::string_view::npos ? std::string_view{} : user_info.substr(colon + 1);
    // The password is the secret; a user without a password is one too (a token).
    const std::string_view secret = colon == std::string_view::npos ? user : password;
    // The text may quote the URL as written or with its escapes decoded, so both forms are
    // searched. An empty password, as in "user:@host", adds empty strings, which replace_all
    // skips.
    std::vector<std::string> secrets = {std::string(user_info), percent_decode(user_info),
                                        std::string(secret), percent_decode(secret)};
    // Longest first, so that a part never leaves the rest of a longer secret behind.
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const auto& s : secrets) replace_all(out, s, REDACTED);
  }
  // Runs even when url has no user-info, since the text may name another URL, such as a redirect
  // target.
  redact_embedded_user_info(out);
  return out;
}

}  // namespace quillon
