// Every kind of host `status` line: its `status` value and its stable `code`, the name a host
// program decides on (protocol version 2 writes it; version 1 leaves it out). One constant per
// kind of line, given where the line is made; the codes are an interface: a code is never reused
// for another kind of line, and never renamed. docs/host-protocol.md lists them all, and a test
// holds the list and ALL_STATUS_KINDS together. Pure constants.
#pragma once

#include <array>
#include <string_view>

namespace quillon {

struct StatusKind {
  std::string_view status;  // "connected", "running", "blocked", "error", "stopped"
  std::string_view code;    // snake_case, unique per kind
};

namespace status_kind {

// The connection and the readiness.
inline constexpr StatusKind CONNECTED{"connected", "connected"};
inline constexpr StatusKind READY{"running", "ready"};
inline constexpr StatusKind NO_CONTRACTS_ENABLED{"blocked", "no_contracts_enabled"};
inline constexpr StatusKind WAITING_FOR_ACCOUNT_VALUE{"blocked", "waiting_for_account_value"};
inline constexpr StatusKind MARGIN_BUDGET_SHORT{"blocked", "margin_budget_short"};
inline constexpr StatusKind ACCOUNT_NOT_CHOSEN{"blocked", "account_not_chosen"};
inline constexpr StatusKind ACCOUNT_NOT_MANAGED{"blocked", "account_not_managed"};
inline constexpr StatusKind DISCONNECTED{"stopped", "disconnected"};
// The trading state (quillon halt, resume, the day's limits). Blocked by the account's readiness,
// a reducing or active line is written with status "blocked" and its own code.
inline constexpr StatusKind TRADING_HALTED{"blocked", "trading_halted"};
inline constexpr StatusKind TRADING_REDUCING{"running", "trading_reducing"};
inline constexpr StatusKind TRADING_ACTIVE{"running", "trading_active"};
inline constexpr StatusKind CONNECTION_FAILED{"error", "connection_failed"};
inline constexpr StatusKind CONNECT_TIMED_OUT{"error", "connect_timed_out"};
inline constexpr StatusKind CONNECTION_CLOSED{"error", "connection_closed"};
inline constexpr StatusKind GATEWAY_NOT_RESPONDING{"error", "gateway_not_responding"};
inline constexpr StatusKind IB_CONNECTIVITY{"error", "ib_connectivity"};
inline constexpr StatusKind IB_LINK_LOST{"blocked", "ib_link_lost"};
inline constexpr StatusKind IB_LINK_BACK{"connected", "ib_link_back"};
inline constexpr StatusKind RECONNECTION_REFUSED{"error", "reconnection_refused"};
inline constexpr StatusKind PRICES_STOPPED{"error", "prices_stopped"};
// Its status is the one the host had (prices say nothing of whether signals are taken): the
// line is made with that status and this code.
inline constexpr StatusKind PRICES_FLOW{"running", "prices_flow"};

// A signal refused before anything was sent, or one that failed.
inline constexpr StatusKind CONTRACT_NOT_TRADED{"blocked", "contract_not_traded"};
inline constexpr StatusKind SIGNAL_ACCOUNT_UNKNOWN{"blocked", "signal_account_unknown"};
inline constexpr StatusKind SIGNAL_NOT_CONNECTED{"blocked", "signal_not_connected"};
inline constexpr StatusKind SIGNAL_IB_LINK_LOST{"blocked", "signal_ib_link_lost"};
inline constexpr StatusKind SIGNAL_TRADING_HALTED{"blocked", "signal_trading_halted"};
inline constexpr StatusKind SIGNAL_TRADING_REDUCING{"blocked", "signal_trading_reducing"};
inline constexpr StatusKind SIGNAL_POSITIONS_UNKNOWN{"blocked", "signal_positions_unknown"};
inline constexpr StatusKind SIGNAL_ORDER_UNCLEAR{"blocked", "signal_order_unclear"};
inline constexpr StatusKind TARGET_REFUSED{"blocked", "target_refused"};
inline constexpr StatusKind TARGET_BEYOND_MAX_POSITION{"blocked", "target_beyond_max_position"};
inline constexpr StatusKind TARGET_BEYOND_MARGIN{"blocked", "target_beyond_margin"};
inline constexpr StatusKind POSITION_NOT_A_NUMBER{"blocked", "position_not_a_number"};
inline constexpr StatusKind NO_PRICE{"blocked", "no_price"};
inline constexpr StatusKind SIGNAL_NOT_HANDLED{"error", "signal_not_handled"};
// Older signals for a contract skipped for a newer one that waited behind them. Skipping says
// nothing of whether signals are taken: the line keeps the status the host had, as prices_flow.
inline constexpr StatusKind SIGNALS_SUPERSEDED{"running", "signals_superseded"};

// The bridge's orders.
inline constexpr StatusKind ORDER_REFUSED{"error", "order_refused"};
inline constexpr StatusKind ORDER_CANCELLED{"error", "order_cancelled"};
inline constexpr StatusKind ORDER_INACTIVE{"error", "order_inactive"};
inline constexpr StatusKind ORDER_NOT_SENT{"error", "order_not_sent"};
inline constexpr StatusKind ORDER_ERROR_UNKNOWN{"error", "order_error_unknown"};
inline constexpr StatusKind ORDER_STANDS{"error", "order_stands"};
inline constexpr StatusKind ORDER_GONE{"error", "order_gone"};
inline constexpr StatusKind BRACKET_CUT_SHORT{"error", "bracket_cut_short"};
inline constexpr StatusKind FLATTEN_FAILED{"error", "flatten_failed"};
inline constexpr StatusKind STOP_FROM_STALE_PRICE{"error", "stop_from_stale_price"};
inline constexpr StatusKind STOP_WRONG_SIDE{"error", "stop_wrong_side"};
inline constexpr StatusKind ORDERS_LOST{"error", "orders_lost"};
inline constexpr StatusKind NO_WORKING_STOP{"error", "no_working_stop"};
inline constexpr StatusKind EXITS_NOT_ADOPTED{"error", "exits_not_adopted"};
inline constexpr StatusKind EXITS_CANCELLED{"error", "exits_cancelled"};
inline constexpr StatusKind OTHER_CLIENT_ORDERS{"error", "other_client_orders"};
inline constexpr StatusKind UNSEEN_END{"error", "unseen_end"};
// Margins from the gateway's what-if orders (MARGIN_SOURCE=gateway): the table stands in, or the
// gateway's figure is in use again. The latter keeps the status the host had, as prices_flow.
inline constexpr StatusKind MARGIN_FROM_TABLE{"error", "margin_from_table"};
inline constexpr StatusKind MARGIN_FROM_GATEWAY{"running", "margin_from_gateway"};
inline constexpr StatusKind MONTH_UNKNOWN{"error", "month_unknown"};

// The journal.
inline constexpr StatusKind JOURNAL_FAULT{"error", "journal_fault"};
inline constexpr StatusKind JOURNAL_UNAVAILABLE{"error", "journal_unavailable"};
inline constexpr StatusKind JOURNAL_WRITE_FAILED{"error", "journal_write_failed"};
inline constexpr StatusKind JOURNAL_ROWS_DROPPED{"error", "journal_rows_dropped"};
inline constexpr StatusKind JOURNAL_REPLACED{"error", "journal_replaced"};

}  // namespace status_kind

inline constexpr std::array ALL_STATUS_KINDS = {
    status_kind::CONNECTED,
    status_kind::READY,
    status_kind::NO_CONTRACTS_ENABLED,
    status_kind::WAITING_FOR_ACCOUNT_VALUE,
    status_kind::MARGIN_BUDGET_SHORT,
    status_kind::ACCOUNT_NOT_CHOSEN,
    status_kind::ACCOUNT_NOT_MANAGED,
    status_kind::DISCONNECTED,
    status_kind::TRADING_HALTED,
    status_kind::TRADING_REDUCING,
    status_kind::TRADING_ACTIVE,
    status_kind::CONNECTION_FAILED,
    status_kind::CONNECT_TIMED_OUT,
    status_kind::CONNECTION_CLOSED,
    status_kind::GATEWAY_NOT_RESPONDING,
    status_kind::IB_CONNECTIVITY,
    status_kind::IB_LINK_LOST,
    status_kind::IB_LINK_BACK,
    status_kind::RECONNECTION_REFUSED,
    status_kind::PRICES_STOPPED,
    status_kind::PRICES_FLOW,
    status_kind::CONTRACT_NOT_TRADED,
    status_kind::SIGNAL_ACCOUNT_UNKNOWN,
    status_kind::SIGNAL_NOT_CONNECTED,
    status_kind::SIGNAL_IB_LINK_LOST,
    status_kind::SIGNAL_TRADING_HALTED,
    status_kind::SIGNAL_TRADING_REDUCING,
    status_kind::SIGNAL_POSITIONS_UNKNOWN,
    status_kind::SIGNAL_ORDER_UNCLEAR,
    status_kind::TARGET_REFUSED,
    status_kind::TARGET_BEYOND_MAX_POSITION,
    status_kind::TARGET_BEYOND_MARGIN,
    status_kind::POSITION_NOT_A_NUMBER,
    status_kind::NO_PRICE,
    status_kind::SIGNAL_NOT_HANDLED,
    status_kind::SIGNALS_SUPERSEDED,
    status_kind::ORDER_REFUSED,
    status_kind::ORDER_CANCELLED,
    status_kind::ORDER_INACTIVE,
    status_kind::ORDER_NOT_SENT,
    status_kind::ORDER_ERROR_UNKNOWN,
    status_kind::ORDER_STANDS,
    status_kind::ORDER_GONE,
    status_kind::BRACKET_CUT_SHORT,
    status_kind::FLATTEN_FAILED,
    status_kind::STOP_FROM_STALE_PRICE,
    status_kind::STOP_WRONG_SIDE,
    status_kind::ORDERS_LOST,
    status_kind::NO_WORKING_STOP,
    status_kind::EXITS_NOT_ADOPTED,
    status_kind::EXITS_CANCELLED,
    status_kind::OTHER_CLIENT_ORDERS,
    status_kind::UNSEEN_END,
    status_kind::MARGIN_FROM_TABLE,
    status_kind::MARGIN_FROM_GATEWAY,
    status_kind::MONTH_UNKNOWN,
    status_kind::JOURNAL_FAULT,
    status_kind::JOURNAL_UNAVAILABLE,
    status_kind::JOURNAL_WRITE_FAILED,
    status_kind::JOURNAL_ROWS_DROPPED,
    status_kind::JOURNAL_REPLACED,
};

}  // namespace quillon
