/*
 * Compares the margin budget, NLV times RISK_PCT, with the initial margin of one contract per
 * enabled symbol, and turns the result into a record, a host message and a status kind.
 * build_validation settles its cases in order: no contracts, no positive NLV, then the check per
 * symbol. readiness_kind infers the case from the finished record alone, so the two must change
 * together. Comparisons use unrounded values; only the stored figures are rounded.
 */
#include "account/validation.h"

#include "config/instruments.h"
#include "host/number_format.h"

namespace quillon {
namespace {

// An unset value becomes JSON null, so its member still appears in the message.
json::Value optional_real(const std::optional<double>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

// The setting is a fraction: 0.05 becomes "5.0", and the caller adds the percent sign.
std::string risk_percent_text(double risk_pct) {
  return format_fixed(risk_pct * 100.0, 1);
}

}  // namespace

// If a symbol is given twice, the first figure wins.
double Margins::of(std::string_view symbol) const {
  for (const auto& [sym, margin] : given) {
    if (sym == symbol) return margin;
  }
  return initial_margin(symbol);
}

std::vector<std::string> enabled_contracts(const Settings& settings) {
  std::vector<std::string> enabled;
  for (const auto& symbol : settings.CONTRACTS) {
    if (find_contract_spec(symbol) != nullptr) enabled.push_back(symbol);
  }
  return enabled;
}

Validation build_validation(double nlv, const Settings& settings, const Margins& margins) {
  Validation v;
  v.risk_pct = settings.RISK_PCT;
  v.enabled_contracts = enabled_contracts(settings);

  if (v.enabled_contracts.empty()) {
    // With no contracts the figures are still filled in when the NLV is known, so the host can
    // show them.
    if (nlv > 0.0) {
      v.account_nlv = round_decimals(nlv, 2);
      v.available_risk_budget = round_decimals(nlv * settings.RISK_PCT, 2);
    }
    v.summary = SUMMARY_NO_CONTRACTS;
    return v;
  }
  // Written as a negation so that a NaN also counts as no value yet. account_nlv stays unset,
  // which readiness_kind relies on.
  if (!(nlv > 0.0)) {
    v.summary = SUMMARY_WAITING;
    return v;
  }

  const double budget = nlv * settings.RISK_PCT;
  const double rounded_budget = round_decimals(budget, 2);
  for (const auto& symbol : v.enabled_contracts) {
    const double margin = margins.of(symbol);
    // For example, an NLV of 50000 at risk 0.05 gives a budget of 2500: a margin of 2500 passes,
    // while 2600 raises an issue with a required account size of 52000 and a required risk of
    // 0.052.
    if (budget + MARGIN_TOLERANCE >= margin) continue;
    ValidationIssue issue;
    issue.contract = symbol;
    issue.initial_margin = round_decimals(margin, 2);
    issue.available_risk_budget = rounded_budget;
    // Without a positive risk fraction the division has no useful result, so the size stays unset
    // and goes out as null.
    if (settings.RISK_PCT > 0.0) {
      issue.required_account_size = round_decimals(margin / settings.RISK_PCT, 2);
    }
    // The early return above guarantees a positive NLV here, so this division needs no guard.
    issue.required_risk_pct = round_decimals(margin / nlv, 6);
    v.issues.push_back(std::move(issue));
  }

  // One symbol short of margin blocks trading as a whole, even if the others fit the budget.
  v.can_trade = v.issues.empty();
  v.account_nlv = round_decimals(nlv, 2);
  v.available_risk_budget = rounded_budget;
  if (v.can_trade) {
    v.summary = "Ready to trade. Account $" + format_thousands(nlv) + " provides $" +
                format_thousands(budget) + " of margin budget at risk " +
                risk_percent_text(settings.RISK_PCT) + "%.";
  } else {
    std::string names;
    for (const auto& issue : v.issues) {
      if (!names.empty()) names += ", ";
      names += issue.contract;
    }
    v.summary = "Trading blocked. Account $" + format_thousands(nlv) + " with risk " +
                risk_percent_text(settings.RISK_PCT) +
                "% does not provide enough margin budget for " + names + ".";
  }
  return v;
}

json::Value validation_message(const Validation& validation) {
  json::Array enabled;
  for (const auto& symbol : validation.enabled_contracts) enabled.emplace_back(symbol);
  json::Array issues;
  for (const auto& issue : validation.issues) {
    issues.emplace_back(json::Object{
        {"contract", issue.contract},
        {"initial_margin", issue.initial_margin},
        {"available_risk_budget", issue.available_risk_budget},
        {"required_account_size", optional_real(issue.required_account_size)},
        {"required_risk_pct", optional_real(issue.required_risk_pct)},
    });
  }
  return json::Object{
      {"type", "validation"},
      {"can_trade", validation.can_trade},
      {"account_nlv", optional_real(validation.account_nlv)},
      {"available_risk_budget", optional_real(validation.available_risk_budget)},
      {"risk_pct", validation.risk_pct},
      {"enabled_contracts", std::move(enabled)},
      {"summary", validation.summary},
      {"issues", std::move(issues)},
  };
}

StatusKind readiness_kind(const Validation& validation) {
  if (validation.can_trade) return status_kind::READY;
  // Must come before the NLV test: a record without contracts may lack the NLV too, and would
  // otherwise be reported as waiting for it.
  if (validation.enabled_contracts.empty()) return status_kind::NO_CONTRACTS_ENABLED;
  if (!validation.account_nlv) return status_kind::WAITING_FOR_ACCOUNT_VALUE;
  return status_kind::MARGIN_BUDGET_SHORT;
}

}  // namespace quillon
