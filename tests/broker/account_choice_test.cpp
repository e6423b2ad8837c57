// Which managed account is traded, from the managedAccounts text and IB_ACCOUNT, and the refusal
// the host reads when the login does not say.
#include "broker/account_choice.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(AccountChoice, TableOfLogins) {
  struct Case {
    std::string list;
    std::optional<std::string> wanted;
    std::string account;
    std::optional<std::string> refusal;
  };
  const std::string several =
      "This login manages several accounts (DU111, DU222): set IB_ACCOUNT to the one to trade";
  for (const Case& k : {
           // One account and no IB_ACCOUNT: the first piece, trimmed, as always.
           Case{"DU111", std::nullopt, "DU111", std::nullopt},
           Case{" DU111 ,", std::nullopt, "DU111", std::nullopt},
           Case{"", std::nullopt, "", std::nullopt},
           // Several and no IB_ACCOUNT: the figures follow the first, nothing is traded.
           Case{"DU111,DU222", std::nullopt, "DU111", several},
           Case{"DU111, DU222,", std::nullopt, "DU111", several},
           // IB_ACCOUNT among them, wherever it stands.
           Case{"DU111,DU222", "DU222", "DU222", std::nullopt},
           Case{"DU111 , DU222", "DU111", "DU111", std::nullopt},
           Case{"DU111", "DU111", "DU111", std::nullopt},
           // IB_ACCOUNT not among them: no account at all.
           Case{"DU111,DU222", "DU999", "",
                "IB_ACCOUNT DU999 is not an account of this login, which manages DU111, DU222"},
           Case{"DU111", "du111", "",
                "IB_ACCOUNT du111 is not an account of this login, which manages DU111"},
           Case{"", "DU111", "",
                "IB_ACCOUNT DU111 is not an account of this login, which manages no account"},
       }) {
    SCOPED_TRACE(k.list + " / " + k.wanted.value_or("(unset)"));
    const AccountChoice choice = choose_account(k.list, k.wanted);
    EXPECT_EQ(choice.account, k.account);
    EXPECT_EQ(choice.refusal, k.refusal);
  }
}

}  // namespace
}  // namespace quillon
