// The strategy catalog the soak's bridge fetches at start-up (EC2_REST_URL + /pricing-policy):
// served on 127.0.0.1 for the whole run by a child python3 (Debian's, set up by
// scripts/setup.sh), at a port the kernel gave it, answering every GET with the one body.
// Owned by the runner's thread; no lock. The child reads its stdin and ends when it closes, so it
// ends with the runner whatever way the runner ends; the destructor closes it and reaps it.
#pragma once

#include <memory>
#include <string>

#include "process/bridge_process.h"

namespace quillon::soak {

class CatalogServer {
 public:
  // Starts serving `body`; throws std::runtime_error when the server does not say its port.
  explicit CatalogServer(const std::string& body);
  ~CatalogServer();
  CatalogServer(const CatalogServer&) = delete;
  CatalogServer& operator=(const CatalogServer&) = delete;

  // "http://127.0.0.1:PORT", the bridge's EC2_REST_URL.
  const std::string& url() const { return _url; }
  // How many GETs it answered, for the report (read from its stderr).
  int requests() const;

 private:
  std::unique_ptr<testing::ChildProcess> _child;
  std::string _url;
};

// The soak's catalog: the day strategy at `day_close`, the night strategy at `night_close`, as
// the bridge's catalog parser reads it ({"strategy_catalog": {ID: {"close_et": "HH:MM:SS"}}}).
std::string catalog_body(const std::string& day_strategy, const std::string& day_close,
                         const std::string& night_strategy, const std::string& night_close);

}  // namespace quillon::soak
