/*
 * Splits the gateway's comma-separated account list and picks the account to trade, or words a
 * refusal. The refusal text also carries its kind: account_refusal_kind reads it back from the
 * opening words, so the two must change together.
 */
#include "broker/account_choice.h"

#include <algorithm>

#include "host/ascii.h"

namespace quillon {

namespace {

// "DU111, DU222", or "no account" for an empty list.
std::string listed(const std::vector<std::string>& accounts) {
  if (accounts.empty()) return "no account";
  std::string text;
  for (const std::string& account : accounts) {
    if (!text.empty()) text += ", ";
    text += account;
  }
  return text;
}

}  // namespace

std::vector<std::string> managed_accounts(std::string_view accounts_list) {
  std::vector<std::string> accounts;
  // Blank pieces are dropped: "DU111, ,DU222," gives DU111 and DU222.
  for (;;) {
    const std::size_t comma = accounts_list.find(',');
    const std::string_view piece = ascii::trim(accounts_list.substr(0, comma));
    if (!piece.empty()) accounts.emplace_back(piece);
    // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove nothing and
    // loop forever.
    if (comma == std::string_view::npos) return accounts;
    accounts_list.remove_prefix(comma + 1);
  }
}

AccountChoice choose_account(std::string_view accounts_list,
                             const std::optional<std::string>& wanted) {
  const std::vector<std::string> accounts = managed_accounts(accounts_list);
  AccountChoice choice;
  if (wanted) {
    // The match is exact, case included. On a miss the account stays empty.
    if (std::find(accounts.begin(), accounts.end(), *wanted) != accounts.end()) {
      choice.account = *wanted;
    } else {
      choice.refusal = "IB_ACCOUNT " + *wanted +
                       " is not an account of this login, which manages " + listed(accounts);
    }
    return choice;
  }
  // As the first piece always was: trimmed, "" for an empty list.
  choice.account = std::string(ascii::trim(accounts_list.substr(0, accounts_list.find(','))));
  if (accounts.size() > 1) {
    choice.refusal = "This login manages several accounts (" + listed(accounts) +
                     "): set IB_ACCOUNT to the one to trade";
  }
  return choice;
}

StatusKind account_refusal_kind(std::string_view refusal) {
  // Matches the start of the first refusal in choose_account; the other one begins with "This
  // login".
  return refusal.starts_with("IB_ACCOUNT ") ? status_kind::ACCOUNT_NOT_MANAGED
                                            : status_kind::ACCOUNT_NOT_CHOSEN;
}

}  // namespace quillon
