// The journal's costs: what a write costs the thread that queues it (the signal and fill paths
// never wait for the disk), what a committed write costs when a reader needs it durable (a read
// waits for the writes queued before it), and how much the file grows per trading day.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "journal/journal.h"
#include "journal/journal_open.h"

namespace {

using namespace quillon;
using namespace quillon::journal;

struct BenchFolder {
  std::filesystem::path path;
  BenchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillon-journal-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::unique_ptr<Journal> open_in(const BenchFolder& dir) {
  const std::string path = (dir.path / "journal.sqlite").string();
  const FakeClock clock;
  OpenedJournal opened = open_journal(path, clock);
  return std::make_unique<Journal>(std::move(opened.db), path);
}

ExecutionRecord execution(std::int64_t n, UtcMicros t) {
  ExecutionRecord e;
  e.account = "DU1234567";
  e.exec_id = "0000e0d5.6761a3b2." + std::to_string(n) + ".01";
  e.time = t;
  e.client_id = 1;
  e.order_id = 1001 + static_cast<long>(n);
  e.perm_id = 1894567000 + static_cast<long>(n);
  e.symbol = "MNQ";
  e.contract_month = "202603";
  e.side = n % 2 == 0 ? "BOT" : "SLD";
  e.qty = 2;
  e.price = 21050.25;
  return e;
}

// The call on the caller's thread: a row handed to the writer.
void BM_JournalEnqueueExecution(benchmark::State& state) {
  BenchFolder dir;
  auto journal = open_in(dir);
  std::int64_t n = 0;
  const UtcMicros t{std::chrono::seconds{1797434640}};
  for (auto _ : state) journal->record_execution(execution(n++, t));
  journal->flush(std::chrono::seconds(60));  // after the timed loop
}
BENCHMARK(BM_JournalEnqueueExecution)->Iterations(20000);

// A row made durable before the caller goes on: one commit with its fsync.
void BM_JournalDurableExecution(benchmark::State& state) {
  BenchFolder dir;
  auto journal = open_in(dir);
  std::int64_t n = 0;
  const UtcMicros t{std::chrono::seconds{1797434640}};
  for (auto _ : state) {
    journal->record_execution(execution(n++, t));
    journal->flush();
  }
}
BENCHMARK(BM_JournalDurableExecution)->Iterations(200)->UseRealTime();

// One trading day of `brackets` brackets: three orders each with three status reports, the
// entry's and one exit's executions with their commission reports and their lines marked
// written, and two refused signals. The file's size after a checkpoint, per day, over 20 days.
void BM_JournalGrowthPerDay(benchmark::State& state) {
  const int brackets = static_cast<int>(state.range(0));
  constexpr int kDays = 20;
  double bytes_per_day = 0.0;
  for (auto _ : state) {
    BenchFolder dir;
    const std::string path = (dir.path / "journal.sqlite").string();
    std::uintmax_t empty_size = 0;
    {
      auto journal = open_in(dir);
      journal->flush();
      empty_size = std::filesystem::file_size(path);
      std::int64_t n = 0;
      for (int day = 0; day < kDays; ++day) {
        const UtcMicros t{std::chrono::seconds{1797434640 + day * 86400}};
        for (int b = 0; b < brackets; ++b) {
          const long entry = 1001 + static_cast<long>(n);
          for (int k = 0; k < 3; ++k) {
            OrderSentRecord o;
            o.account = "DU1234567";
            o.client_id = 1;
            o.order_id = entry + k;
            o.parent_id = k == 0 ? 0 : entry;
            o.oca_group = "aq_MNQ_" + std::to_string(entry);
            o.symbol = "MNQ";
            o.contract_month = "202603";
            o.order_type = k == 1 ? "STP" : "MKT";
            o.side = k == 0 ? "BUY" : "SELL";
            o.qty = 2;
            if (k == 1) o.stop_price = 20576.25;
            if (k == 2) o.time_condition = "20261216-20:59:00";
            o.role = k == 0 ? ROLE_ENTRY : k == 1 ? ROLE_STOP : ROLE_EOD_EXIT;
            o.bracket_id = entry;
            o.sent = t;
            journal->record_order_sent(o);
            for (const char* status :
                 {"PreSubmitted", "Submitted", k == 1 ? "Cancelled" : "Filled"}) {
              journal->record_order_status(
                  {"DU1234567", 1, entry + k, 1894567000 + entry + k, t, status, 0, 2, 0, ""});
            }
          }
          for (int k = 0; k < 2; ++k) {
            ExecutionRecord e = execution(n++, t);
            journal->record_execution(e);
            journal->record_commission({e.account, e.exec_id, 1.24,
                                        k == 0 ? std::nullopt : std::optional<double>(-71.72)});
            journal->mark_fill_written(e.account, e.exec_id);
          }
          n += 2;
        }
        for (int r = 0; r < 2; ++r) {
          journal->record_refusal({"DU1234567", t,
                                   R"({"contract": "MNQ", "position": 9, "price": 21050.25, )"
                                   R"("atr20": 410.5, "strategy": "p114"})",
                                   "Target 18 for MNQ is beyond MAX_POSITION=10"});
        }
        journal->flush();
      }
    }  // closing the last connection checkpoints the WAL into the file
    bytes_per_day = static_cast<double>(std::filesystem::file_size(path) - empty_size) / kDays;
  }
  state.counters["bytes_per_day"] = bytes_per_day;
}
BENCHMARK(BM_JournalGrowthPerDay)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
