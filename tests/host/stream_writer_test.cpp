// One stream's writer thread over real pipes whose reader stops: producers are never held back,
// lines arrive whole and in order when the reader comes back, the queue's bound sets lines aside
// or drops them by kind, and a closed reader fails later pushes as an ordinary error.
#include "host/stream_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quillon {
namespace {

using namespace std::chrono_literals;
using Kind = StreamWriter::Kind;

// A pipe whose writer end is non-blocking and filled to the brim before the test, so that the
// writer thread's first write finds it full and everything pushed stays queued.
struct FullPipe {
  int fds[2] = {-1, -1};
  std::size_t prefill = 0;
  FullPipe() {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    for (ssize_t n; (n = ::write(fds[1], block.data(), block.size())) > 0;) {
      prefill += static_cast<std::size_t>(n);
    }
    taken = prefill;
  }
  ~FullPipe() {
    if (fds[0] >= 0) ::close(fds[0]);
    ::close(fds[1]);
  }
  // The next `lines` lines after the prefill, waiting for them; fewer only when the pipe ends.
  std::vector<std::string> read_lines(std::size_t lines) {
    std::vector<std::string> out;
    char buf[4096];
    while (out.size() < lines) {
      const std::size_t nl = received.find('\n', taken);
      if (nl != std::string::npos) {
        out.push_back(received.substr(taken, nl - taken));
        taken = nl + 1;
        continue;
      }
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      received.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Bytes in the pipe or read and not yet taken as lines, without waiting.
  std::string rest() {
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
      received.append(buf, static_cast<std::size_t>(n));
    }
    return received.substr(taken);
  }
  std::string received;
  std::size_t taken = 0;
};

TEST(StreamWriter, AStalledReaderHoldsBackNoProducerAndLosesNothing) {
  FullPipe pipe;
  StreamWriter writer({{pipe.fds[1], "stdout"}}, {1 << 20, 1 << 21});
  // Far more than the pipe holds, from two threads at once; each push returns at once.
  constexpr int kLines = 2000;
  std::thread other([&] {
    for (int i = 0; i < kLines; ++i) writer.push(0, "b" + std::to_string(i), Kind::Essential);
  });
  for (int i = 0; i < kLines; ++i) writer.push(0, "a" + std::to_string(i), Kind::Essential);
  other.join();
  EXPECT_FALSE(writer.flush_until(std::chrono::steady_clock::now() + 20ms));
  EXPECT_GT(writer.queued_bytes(0), 8000u);

  // Each producer's lines arrive whole and in its order.
  const std::vector<std::string> lines = pipe.read_lines(2 * kLines);
  ASSERT_EQ(lines.size(), 2u * kLines);
  int next_a = 0, next_b = 0;
  for (const auto& line : lines) {
    int& next = line[0] == 'a' ? next_a : next_b;
    ASSERT_EQ(line.substr(1), std::to_string(next)) << line;
    ++next;
  }
  EXPECT_TRUE(writer.flush_until(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(writer.queued_bytes(0), 0u);
}

TEST(StreamWriter, BeyondTheBoundLinesAreSetAsideOrDroppedByKind) {
  FullPipe pipe;
  std::mutex m;
  std::vector<BacklogCounts> reports;
  StreamWriter writer({{pipe.fds[1], "stdout"}}, {100, 200},
                      [&](std::size_t, const BacklogCounts& c) {
                        std::lock_guard lock(m);
                        reports.push_back(c);
                      });
  const std::string e1(49, '1'), t1(45, 't'), e2(49, '2'), e3(69, '3');
  struct Push {
    std::string line;
    Kind kind;
    const char* key;
  };
  const Push pushes[] = {
      {e1, Kind::Essential, ""},                 // 50 bytes queued
      {t1, Kind::Replaceable, "tick MNQ"},       // 96: still under the soft limit
      {"tick2", Kind::Replaceable, "tick MNQ"},  // over it: set aside
      {"tick3", Kind::Replaceable, "tick MNQ"},  // replaces tick2
      {"acct1", Kind::Replaceable, "account"},   // set aside beside it
      {"diag", Kind::Droppable, ""},             // dropped
      {e2, Kind::Essential, ""},                 // 146: essential lines go on to the hard limit
      {e3, Kind::Essential, ""},                 // 216: beyond the hard limit, dropped
  };
  for (const Push& p : pushes) writer.push(0, p.line, p.kind, p.key);

  // In order, then the newest set-aside line of each key once the queue has drained.
  EXPECT_EQ(pipe.read_lines(5), (std::vector<std::string>{e1, t1, e2, "tick3", "acct1"}));
  EXPECT_TRUE(writer.flush_until(std::chrono::steady_clock::now() + 10s));
  std::lock_guard lock(m);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].replaced, 1u);
  EXPECT_EQ(reports[0].dropped, 2u);
}

TEST(StreamWriter, ANewerLineQueuedBeforeTheDrainSupersedesTheSetAsideOne) {
  FullPipe pipe;
  StreamWriter writer({{pipe.fds[1], "stdout"}}, {100, 200});
  const std::string e(59, 'e'), old(44, 'o');
  writer.push(0, e, Kind::Essential);                     // 60 bytes queued
  writer.push(0, old, Kind::Replaceable, "positions");    // 105 would pass the limit: set aside
  writer.push(0, "new", Kind::Replaceable, "positions");  // 64 fits: queued, and the old one goes
  EXPECT_EQ(pipe.read_lines(2), (std::vector<std::string>{e, "new"}));
  EXPECT_TRUE(writer.flush_until(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(pipe.rest(), "");  // the set-aside line never follows
}

// A backlog can also end in a push: a line too long for the bound is set aside or dropped while
// nothing is being written, so the writer thread never sees the queue drain; the next push does,
// and the episode's counts still reach on_backlog_end, once, before that push's own line.
TEST(StreamWriter, ABacklogEndedByAPushIsStillReported) {
  const struct {
    const char* name;
    Kind kind;
    BacklogCounts expected;
  } cases[] = {
      {"a dropped diagnostic", Kind::Droppable, {0, 1}},
      {"a set-aside snapshot", Kind::Replaceable, {0, 0}},
      {"an essential line beyond the hard limit", Kind::Essential, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::mutex m;
    std::vector<std::string> events;
    {
      StreamWriter writer({{fds[1], "stdout"}}, {100, 200},
                          [&](std::size_t, const BacklogCounts& counts) {
                            std::lock_guard lock(m);
                            events.push_back("report " + std::to_string(counts.replaced) + " " +
                                             std::to_string(counts.dropped));
                          });
      const std::string too_long(c.kind == Kind::Essential ? 250 : 150, 'x');
      writer.push(0, too_long, c.kind, "positions");
      writer.push(0, "next", Kind::Essential);
      ASSERT_TRUE(writer.flush_until(std::chrono::steady_clock::now() + 10s));
      writer.push(0, "after", Kind::Essential);
      ASSERT_TRUE(writer.flush_until(std::chrono::steady_clock::now() + 10s));
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    const std::string expected_report =
        "report " + std::to_string(c.expected.replaced) + " " + std::to_string(c.expected.dropped);
    std::lock_guard lock(m);
    EXPECT_EQ(events, std::vector<std::string>{expected_report});
    // The set-aside line came back before the line whose push ended the backlog.
    EXPECT_EQ(text, c.kind == Kind::Replaceable ? std::string(150, 'x') + "\nnext\nafter\n"
                                                : std::string("next\nafter\n"));
  }
}

// A quiet stream (the diagnostics) that failed drops later lines and counts them: the caller,
// about to write a line that matters more, is never stopped by one that nobody can read.
TEST(StreamWriter, AFailedQuietStreamDropsAndCountsLaterLines) {
  std::signal(SIGPIPE, SIG_IGN);  // as main does at start-up
  int err[2], out[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ::close(err[0]);
  {
    StreamWriter writer({{out[1], "stdout"}, {err[1], "stderr", /*quiet=*/true}}, {1000, 2000});
    writer.push(1, "meets the closed pipe", Kind::Droppable);
    EXPECT_TRUE(writer.flush_until(std::chrono::steady_clock::now() + 10s));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NO_THROW(writer.push(1, "diagnostic", Kind::Droppable));
      writer.push(0, "line " + std::to_string(i), Kind::Essential);
    }
    EXPECT_TRUE(writer.flush_until(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(writer.lost_lines(1), 3u);
    EXPECT_EQ(writer.lost_lines(0), 0u);
  }
  ::close(err[1]);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  EXPECT_EQ(text, "line 0\nline 1\nline 2\n");
}

TEST(StreamWriter, AClosedReaderFailsLaterPushesAsAnOrdinaryError) {
  std::signal(SIGPIPE, SIG_IGN);  // as main does at start-up
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  StreamWriter writer({{fds[1], "stdout"}}, {1000, 2000});
  writer.push(0, "lost", Kind::Essential);
  EXPECT_TRUE(writer.flush_until(std::chrono::steady_clock::now() + 10s));
  try {
    writer.push(0, "next", Kind::Essential);
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EPIPE);
    EXPECT_NE(std::string(e.what()).find("write to stdout"), std::string::npos);
  }
  ::close(fds[1]);
}

// A hook runs only once its line is in the pipe: not while a stalled reader keeps it queued, and
// never for a line whose stream failed first.
TEST(StreamWriter, AWrittenHookRunsOnlyOnceItsLineIsInTheStream) {
  std::signal(SIGPIPE, SIG_IGN);
  FullPipe pipe;
  StreamWriter writer({{pipe.fds[1], "stdout"}}, {1 << 20, 1 << 21});
  std::atomic<int> written{0};
  writer.push(0, "before", Kind::Essential);
  writer.push_then(0, "fill", [&] { ++written; });
  EXPECT_FALSE(writer.flush_until(std::chrono::steady_clock::now() + 20ms));
  EXPECT_EQ(written.load(), 0) << "the line is still queued";
  ASSERT_EQ(pipe.read_lines(2), (std::vector<std::string>{"before", "fill"}));
  EXPECT_TRUE(writer.flush_until(std::chrono::steady_clock::now() + 10s));
  for (int i = 0; i < 1000 && written.load() == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(written.load(), 1);

  // The reader goes away with a line queued behind a full pipe: that line's hook never runs.
  FullPipe closing;
  {
    StreamWriter doomed({{closing.fds[1], "stdout"}}, {1 << 20, 1 << 21});
    std::atomic<int> lost{0};
    doomed.push_then(0, "never read", [&] { ++lost; });
    ::close(closing.fds[0]);
    closing.fds[0] = -1;
    EXPECT_TRUE(doomed.flush_until(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(lost.load(), 0);
  }
}

}  // namespace
}  // namespace quillon
