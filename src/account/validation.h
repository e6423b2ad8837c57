// The readiness check: whether the margin budget NLV x RISK_PCT carries one contract of every
// enabled symbol, each on its own (1e-9 tolerance, equality passes), with the summary sentence the
// host shows. Pure function of one copy of the NLV and the settings; the caller takes the NLV from
// the ledger and calls this holding no lock. Thread-safe.
//
// The host's `validation` message, members in this order:
//   {"type": "validation", "can_trade": bool, "account_nlv": real|null,
//    "available_risk_budget": real|null, "risk_pct": real, "enabled_contracts": [text],
//    "summary": text, "issues": [{"contract", "initial_margin", "available_risk_budget",
//    "required_account_size": real|null, "required_risk_pct": real|null}]}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "host/json.h"
#include "host/status_kinds.h"

namespace quillon {

struct ValidationIssue {
  std::string contract;
  double initial_margin = 0.0;         // rounded to 2 decimals
  double available_risk_budget = 0.0;  // rounded to 2 decimals
  std::optional<double>
      required_account_size;                // margin / RISK_PCT, 2 decimals; unset if RISK_PCT <= 0
  std::optional<double> required_risk_pct;  // margin / NLV, 6 decimals; unset if NLV <= 0
};

struct Validation {
  bool can_trade = false;
  std::optional<double> account_nlv;            // rounded to 2 decimals
  std::optional<double> available_risk_budget;  // rounded to 2 decimals
  double risk_pct = 0.0;
  std::vector<std::string> enabled_contracts;
  std::string summary;
  std::vector<ValidationIssue> issues;
};

inline constexpr double MARGIN_TOLERANCE = 1e-9;

inline constexpr const char* SUMMARY_NO_CONTRACTS = "No contracts are enabled for trading.";
inline constexpr const char* SUMMARY_WAITING =
    "Waiting for IB account value before trading can start.";

// The initial margin of one contract per symbol that readiness and sizing use: the figures given
// (the gateway's answers to what-if orders), and the bridge's table (config/instruments.h) for
// every other symbol. A plain copy, taken once per check.
struct Margins {
  std::vector<std::pair<std::string, double>> given;
  double of(std::string_view symbol) const;
};

// The entries of CONTRACTS that CONTRACT_SPECS describes, in order, duplicates kept.
std::vector<std::string> enabled_contracts(const Settings& settings);

// The readiness check for one copy of the NLV and of the margins.
Validation build_validation(double nlv, const Settings& settings, const Margins& margins = {});

// The kind of the status line that carries the record's summary.
StatusKind readiness_kind(const Validation& validation);

// The record as the host's `validation` message.
json::Value validation_message(const Validation& validation);

}  // namespace quillon
