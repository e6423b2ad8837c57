/*
 * Turns the bytes of a catalog body into a close-time table: decode to UTF-8, parse as JSON, then
 * sort each entry into taken, skipped or failing. A missing catalog gives an empty table, whereas
 * a body or catalog of the wrong kind throws. One failing entry throws too, which discards the
 * rows already collected, so a caller gets the whole table or none.
 */
#include "config/catalog_body.h"

#include "config/body_encoding.h"

namespace quillon {
namespace {

constexpr std::string_view CLOSE_ET_MEMBER = "close_et";

// A strategy id as it appears in a failure: quoted, control characters shown as '?'.
std::string quoted_id(std::string_view id) {
  std::string out = "'";
  for (const char c : id) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7f ? '?' : c);
  }
  out += "'";
  return out;
}

}  // namespace

EntryOutcome entry_outcome(const json::Value& entry) {
  switch (entry.kind()) {
    case json::Kind::Object:
      return entry.find(CLOSE_ET_MEMBER) != nullptr ? EntryOutcome::Taken : EntryOutcome::Skipped;
    case json::Kind::String:
      // A string fails if the member name occurs anywhere inside it; an array, below, needs an
      // element exactly equal to it.
      return entry.as_string().find(CLOSE_ET_MEMBER) != std::string::npos ? EntryOutcome::Fails
                                                                          : EntryOutcome::Skipped;
    case json::Kind::Array:
      for (const auto& element : entry.as_array()) {
        if (element.is_string() && element.as_string() == CLOSE_ET_MEMBER)
          return EntryOutcome::Fails;
      }
      return EntryOutcome::Skipped;
    case json::Kind::Null:
    case json::Kind::Bool:
    case json::Kind::Integer:
    case json::Kind::Real:
      return EntryOutcome::Fails;
  }
  return EntryOutcome::Fails;
}

CloseTimeTable close_times_from_document(const json::Value& body) {
  if (!body.is_object()) {
    throw CatalogError("catalog body is " + std::string(json::kind_name(body.kind())) +
                       ", not a JSON object");
  }
  const json::Value* catalog = body.find("strategy_catalog");
  if (catalog == nullptr) return {};
  if (!catalog->is_object()) {
    throw CatalogError("\"strategy_catalog\" is " + std::string(json::kind_name(catalog->kind())) +
                       ", not a JSON object");
  }
  CloseTimeTable taken;
  for (const auto& [id, entry] : catalog->as_object()) {
    switch (entry_outcome(entry)) {
      case EntryOutcome::Taken:
        // The dereference relies on entry_outcome returning Taken only after finding this member.
        // The value's kind is not checked here, so even a null is passed on.
        taken.emplace_back(id, *entry.find(CLOSE_ET_MEMBER));
        break;
      case EntryOutcome::Skipped:
        break;
      case EntryOutcome::Fails:
        throw CatalogError("catalog entry " + quoted_id(id) + " is " +
                           std::string(json::kind_name(entry.kind())) +
                           ", not an object with \"close_et\"");
    }
  }
  return taken;
}

CloseTimeTable close_times_from_body(std::string_view body_bytes) {
  return close_times_from_document(json::parse(decode_body_to_utf8(body_bytes)));
}

}  // namespace quillon
