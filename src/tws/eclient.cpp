#include "tws/eclient.h"

namespace quillon::tws {

struct EClient::Impl {
  EWrapper* wrapper;
};

EClient::EClient(EWrapper* wrapper) : impl_(std::make_unique<Impl>(Impl{wrapper})) {}
EClient::~EClient() = default;

bool EClient::connect(const std::string& /*host*/, int /*port*/, int /*clientId*/) {
  impl_->wrapper->error(-1, 502, "Couldn't connect to TWS.", "");
  return false;
}
void EClient::run() {}
bool EClient::isConnected() const {
  return false;
}
void EClient::disconnect() {}
int EClient::serverVersion() const {
  return 0;
}
std::string EClient::connectionTime() const {
  return {};
}

namespace {
void notConnected(EWrapper* w) {
  w->error(-1, 504, "Not connected", "");
}
}  // namespace

void EClient::reqAccountUpdates(bool, const std::string&) {
  notConnected(impl_->wrapper);
}
void EClient::reqPnL(int, const std::string&, const std::string&) {
  notConnected(impl_->wrapper);
}
void EClient::cancelPnL(int) {
  notConnected(impl_->wrapper);
}
void EClient::reqMarketDataType(int) {
  notConnected(impl_->wrapper);
}
void EClient::reqMktData(long, const Contract&, const std::string&, bool, bool,
                         const std::vector<TagValue>&) {
  notConnected(impl_->wrapper);
}
void EClient::reqExecutions(int, const ExecutionFilter&) {
  notConnected(impl_->wrapper);
}
void EClient::reqOpenOrders() {
  notConnected(impl_->wrapper);
}
void EClient::cancelOrder(long, const std::string&) {
  notConnected(impl_->wrapper);
}
void EClient::placeOrder(long, const Contract&, const Order&) {
  notConnected(impl_->wrapper);
}

}  // namespace quillon::tws
