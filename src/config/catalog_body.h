// The strategy catalog response body: {"strategy_catalog": {"<strategy id>": {"close_et":
// "HH:MM:SS", ...}, ...}, ...}. Other members of the body and of each entry are not read.
// From bytes to the close times it names, in document order; values are kept whatever their JSON
// type (they are not validated here). Pure functions, no I/O.
#pragma once

#include <stdexcept>
#include <string_view>

#include "config/settings.h"
#include "host/json.h"

namespace quillon {

// A body that fails the whole fetch (besides bad JSON and bad encoding).
class CatalogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one catalog entry contributes:
//   an object with "close_et"                         -> Taken
//   an object without it                              -> Skipped
//   text that does not contain close_et               -> Skipped
//   text that contains close_et anywhere              -> Fails
//   a list without an element equal to "close_et"     -> Skipped
//   a list with an element equal to "close_et"        -> Fails
//   a number, true, false or null                     -> Fails
enum class EntryOutcome { Taken, Skipped, Fails };
EntryOutcome entry_outcome(const json::Value& entry);

// The taken (strategy id, close_et value) pairs of a parsed body. Throws CatalogError when the
// body is not an object, "strategy_catalog" is present and not an object, or an entry fails;
// nothing taken before the failure is returned. A body without "strategy_catalog" names nothing.
CloseTimeTable close_times_from_document(const json::Value& body);

// decode_body_to_utf8, json::parse, then close_times_from_document. Throws BodyEncodingError,
// json::ParseError or CatalogError.
CloseTimeTable close_times_from_body(std::string_view body_bytes);

}  // namespace quillon
