#include "config/catalog_url.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(CatalogUrl, EveryTrailingSlashGivesWayToOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/pricing-policy"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/pricing-policy"},
      {"http://127.0.0.1:8080//", "http://127.0.0.1:8080/pricing-policy"},
      {"https://h/api///", "https://h/api/pricing-policy"},
      {"https://h/a//b/", "https://h/a//b/pricing-policy"},
  };
  for (const auto& [base, url] : cases) EXPECT_EQ(catalog_request_url(base), url) << base;
}

TEST(CatalogUrl, OnlyHttpAndHttpsSchemes) {
  EXPECT_TRUE(has_http_scheme("http://h"));
  EXPECT_TRUE(has_http_scheme("HTTPS://h"));
  EXPECT_FALSE(has_http_scheme("file:///etc/passwd"));
  EXPECT_FALSE(has_http_scheme("ftp://h"));
  EXPECT_FALSE(has_http_scheme("user:pw@h"));
  EXPECT_FALSE(has_http_scheme("h:80"));
}

TEST(CatalogUrl, CredentialsAreScrubbedInEveryForm) {
  const std::string url = "http://ann:p%40ss%3Aw0rd@127.0.0.1:9/base";
  const std::pair<const char*, const char*> cases[] = {
      {"Failed for http://ann:p%40ss%3Aw0rd@127.0.0.1:9/base/pricing-policy",
       "Failed for http://***@127.0.0.1:9/base/pricing-policy"},
      {"login denied for ann with p@ss:w0rd", "login denied for ann with ***"},
      {"raw p%40ss%3Aw0rd and ann:p@ss:w0rd", "raw *** and ***"},
      {"redirected to https://bob:hunter2@other.example/x",
       "redirected to https://***@other.example/x"},
      {"nothing secret here", "nothing secret here"},
  };
  for (const auto& [text, scrubbed] : cases) EXPECT_EQ(redact_credentials(text, url), scrubbed);
}

TEST(CatalogUrl, UserAloneIsACredentialToo) {
  EXPECT_EQ(redact_credentials("token abc123 rejected", "https://abc123@h/"), "token *** rejected");
  EXPECT_EQ(redact_credentials("plain text", "https://h/"), "plain text");
}

}  // namespace
}  // namespace quillon
