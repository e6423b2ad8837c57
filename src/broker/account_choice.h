// Which of a login's managed accounts the bridge trades, from the gateway's managedAccounts text
// and IB_ACCOUNT. Pure: text in, the choice out; the gateway session keeps the result.
#pragma once

#include "host/status_kinds.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct AccountChoice {
  // The account the P&L subscription and the journal use: IB_ACCOUNT when the login manages it;
  // without IB_ACCOUNT the first of the list (also with several, so the figures stay those of the
  // account the gateway lists first); "" when IB_ACCOUNT names an account the login lacks.
  std::string account;
  // Why no order may be sent for this login (the host's "blocked" text), else nullopt.
  std::optional<std::string> refusal;
};

// The pieces of the list between commas, trimmed, empty ones left out.
std::vector<std::string> managed_accounts(std::string_view accounts_list);

// IB_ACCOUNT (`wanted`) must be one of the managed accounts; without it the login must manage at
// most one, since an order with no account is refused by a login that has several.
AccountChoice choose_account(std::string_view accounts_list,
                             const std::optional<std::string>& wanted);

// The kind of the status line of an account refusal made by choose_account: an IB_ACCOUNT the login
// does not manage, or several accounts and none named.
StatusKind account_refusal_kind(std::string_view refusal);

}  // namespace quillon
