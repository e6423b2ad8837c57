// The server versions at which a message gains or loses fields: inside the text window we offer
// (176..193), and the few above it that matter to the text frames a server may still send with
// binary ids at 213. Every version gate in the codec names one of these.
#pragma once

namespace quillon::tws {

inline constexpr int SV_FA_PROFILE_DESUPPORT = 177;    // placeOrder / OPEN_ORDER lose faProfile
inline constexpr int SV_PENDING_PRICE_REVISION = 178;  // EXECUTION_DATA gains the flag
inline constexpr int SV_CUSTOMER_ACCOUNT = 183;
inline constexpr int SV_PROFESSIONAL_CUSTOMER = 184;
inline constexpr int SV_BOND_ACCRUED_INTEREST = 185;  // OPEN_ORDER only
inline constexpr int SV_RFQ_FIELDS = 187;             // placeholders sent at 187..189
inline constexpr int SV_INCLUDE_OVERNIGHT = 189;
inline constexpr int SV_UNDO_RFQ_FIELDS = 190;
inline constexpr int SV_CME_TAGGING_FIELDS = 192;  // cancelOrder / placeOrder tail
inline constexpr int SV_CME_TAGGING_FIELDS_IN_OPEN_ORDER = 193;
// The last version whose text layouts this client reads for every message; above it OPEN_ORDER
// and EXECUTION_DATA gain fields (195, 198, 199) that it does not read.
inline constexpr int MAX_TEXT_LAYOUT_VERSION = 193;
inline constexpr int SV_ERROR_WITHOUT_VERSION = 194;  // ERR_MSG: no version, error time last

}  // namespace quillon::tws
