// Micro benchmarks of the host link's hot spots: reading one signal line, and writing the
// validation message the account-state refresh sends after every account update.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "account/validation.h"
#include "config/settings.h"
#include "host/json.h"
#include "host/output.h"

namespace {

// A signal as the host writes it, with the members the bridge ignores.
constexpr const char* kSignalLine =
    R"({"ts": "2026-04-02T10:15:00-04:00", "contract": "MNQ", "position": 1, "proba_up": 0.58, )"
    R"("proba_down": 0.42, "threshold": 0.55, "price": 19874.75, "atr20": 410.5, "strategy": "p120"})";

void BM_ParseSignalLine(benchmark::State& state) {
  const std::string line = kSignalLine;
  for (auto _ : state) {
    auto value = quillon::json::parse(line);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ParseSignalLine);

quillon::Settings two_contracts() {
  quillon::Settings s;
  s.CONTRACTS = {"MNQ", "MES"};
  return s;
}

// Readiness check, message building and serialisation: what the refresh does for `validation`.
void BM_BuildAndWriteValidation(benchmark::State& state) {
  const auto settings = two_contracts();
  for (auto _ : state) {
    auto text = quillon::json::write(
        quillon::validation_message(quillon::build_validation(1'100'000.0, settings)));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_BuildAndWriteValidation);

// The same, written through the output writer (its mutex and one write) to /dev/null.
void BM_EmitValidation(benchmark::State& state) {
  const auto settings = two_contracts();
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  {
    quillon::Output out(null_fd, null_fd);
    for (auto _ : state) {
      out.emit(quillon::validation_message(quillon::build_validation(1'100'000.0, settings)));
    }
  }
  ::close(null_fd);
}
BENCHMARK(BM_EmitValidation);

}  // namespace
