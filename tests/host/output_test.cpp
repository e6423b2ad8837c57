// The output writer and logger over real pipes: whole lines, the exact framing, concurrent writers
// never mixing within a line, a closed reader end failing as an ordinary error, and which lines a
// stalled stdout keeps.
#include "host/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <system_error>
#include <thread>

namespace quillon {
namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    close_read();
    close_write();
  }
  int read_end() const { return fds[0]; }
  int write_end() const { return fds[1]; }
  void close_read() {
    if (fds[0] >= 0) ::close(fds[0]);
    fds[0] = -1;
  }
  void close_write() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  std::string drain() {
    close_write();
    std::string all;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) return all;
      all.append(buf, static_cast<std::size_t>(n));
    }
  }
};

TEST(Output, WritesFramedLines) {
  Pipe out, err;
  Output output(out.write_end(), err.write_end());
  output.emit(json::Value(json::Object{{"type", "tick"}, {"contract", "MNQ"}, {"price", 1.5}}));
  output.notice("[bridge] Could not fetch strategy catalog: boom");
  output.log("Bridge ready. Reading signals from stdin\xE2\x80\xA6");
  output.flush();
  EXPECT_EQ(out.drain(),
            "{\"type\": \"tick\", \"contract\": \"MNQ\", \"price\": 1.5}\n"
            "[bridge] Could not fetch strategy catalog: boom\n");
  EXPECT_EQ(err.drain(), "[quillon] Bridge ready. Reading signals from stdin\xE2\x80\xA6\n");
}

TEST(Output, DiagnosticStaysOneLineWhateverItQuotes) {
  Pipe out, err;
  Output output(out.write_end(), err.write_end());
  output.log("ERROR reqId=-1 code=321: first\r\nsecond \x1b[2J\xff");
  output.flush();
  EXPECT_EQ(err.drain(),
            "[quillon] ERROR reqId=-1 code=321: first\\x0d\\x0asecond \\x1b[2J\xEF\xBF\xBD\n");
}

TEST(Output, ConcurrentLinesNeverMix) {
  Pipe out, err;
  Output output(out.write_end(), out.write_end());
  constexpr int LINES = 300;
  // Lines longer than the pipe's atomic write size, so a write may be split by the kernel.
  const std::string a(9000, 'a'), b(9000, 'b');
  std::string collected;
  std::thread reader([&] {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(out.read_end(), buf, sizeof buf);
      if (n <= 0) return;
      collected.append(buf, static_cast<std::size_t>(n));
    }
  });
  std::thread t1([&] {
    for (int i = 0; i < LINES; ++i) output.log(a);
  });
  std::thread t2([&] {
    for (int i = 0; i < LINES; ++i) output.notice(b);
  });
  t1.join();
  t2.join();
  output.flush();
  out.close_write();
  reader.join();

  std::istringstream lines(collected);
  std::string line;
  int as = 0, bs = 0;
  while (std::getline(lines, line)) {
    if (line == "[quillon] " + a) {
      ++as;
    } else {
      ASSERT_EQ(line, b);
      ++bs;
    }
  }
  EXPECT_EQ(as, LINES);
  EXPECT_EQ(bs, LINES);
}

TEST(Output, ClosedReaderIsAnOrdinaryError) {
  std::signal(SIGPIPE, SIG_IGN);  // as main does at start-up
  Pipe out, err;
  Output output(out.write_end(), err.write_end());
  out.close_read();
  // The line that meets the closed pipe is written by the writer thread; every later one fails
  // to its caller.
  output.emit(json::Value(json::Object{{"type", "status"}}));
  output.flush();
  try {
    output.emit(json::Value(json::Object{{"type", "status"}}));
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EPIPE);
  }
  // The writer stays usable for the other stream.
  output.log("still here");
  output.flush();
  EXPECT_EQ(err.drain(), "[quillon] still here\n");
}

// A host that closed stderr loses the diagnostics, never the stdout lines that follow them: the log
// call does not raise, and counts what it could not write.
TEST(Output, AClosedStderrNeverStopsTheNextStdoutLine) {
  std::signal(SIGPIPE, SIG_IGN);
  Pipe out, err;
  {
    Output output(out.write_end(), err.write_end());
    err.close_read();
    output.log("meets the closed pipe");
    output.flush();
    for (int i = 0; i < 3; ++i) {
      EXPECT_NO_THROW(output.log("Refusing signal for MNQ"));
      output.emit(json::Value(json::Object{{"type", "status"}, {"n", json::Value(i)}}));
    }
    output.flush();
    EXPECT_EQ(output.lost_diagnostics(), 3u);
  }
  EXPECT_EQ(out.drain(),
            "{\"type\": \"status\", \"n\": 0}\n{\"type\": \"status\", \"n\": 1}\n"
            "{\"type\": \"status\", \"n\": 2}\n");
}

// With stdout stalled past its bound, snapshots are set aside per kind (ticks per contract) and
// the newest of each follows once the host reads again; status and fill lines are kept in order;
// the backlog is counted on stderr.
TEST(Output, StalledStdoutKeepsEventsAndTheNewestSnapshotOfEachKind) {
  Pipe out, err;
  ::fcntl(out.write_end(), F_SETPIPE_SZ, 4096);
  ::fcntl(out.write_end(), F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'x');
  std::size_t prefill = 0;
  for (ssize_t n; (n = ::write(out.write_end(), filler.data(), filler.size())) > 0;) {
    prefill += static_cast<std::size_t>(n);
  }
  const auto tick = [](const char* sym, double price) {
    return json::Value(json::Object{{"type", "tick"}, {"contract", sym}, {"price", price}});
  };
  const auto typed = [](const char* type, const char* text) {
    return json::Value(json::Object{{"type", type}, {"x", text}});
  };
  const std::string pad(150, 'p');
  {
    Output output(out.write_end(), err.write_end(), {200, 1000});
    output.emit(typed("status", pad.c_str()));  // fills most of the bound
    output.emit(tick("MNQ", 1.0));
    output.emit(tick("MES", 2.0));
    output.emit(typed("account", "a1"));
    output.emit(tick("MNQ", 3.0));
    output.emit(typed("fill", "f1"));
    output.emit(typed("account", "a2"));
    output.emit(typed("positions", "p1"));
    output.emit(typed("validation", "v1"));
    output.emit(typed("status", "s2"));
    // The host reads again.
    std::string collected;
    std::thread reader([&] {
      char buf[4096];
      for (ssize_t n; (n = ::read(out.read_end(), buf, sizeof buf)) > 0;) {
        collected.append(buf, static_cast<std::size_t>(n));
      }
    });
    EXPECT_TRUE(output.flush(std::chrono::seconds(10)));
    out.close_write();
    reader.join();
    EXPECT_EQ(collected.substr(prefill),
              "{\"type\": \"status\", \"x\": \"" + pad +
                  "\"}\n"
                  "{\"type\": \"fill\", \"x\": \"f1\"}\n"
                  "{\"type\": \"status\", \"x\": \"s2\"}\n"
                  "{\"type\": \"tick\", \"contract\": \"MES\", \"price\": 2.0}\n"
                  "{\"type\": \"tick\", \"contract\": \"MNQ\", \"price\": 3.0}\n"
                  "{\"type\": \"account\", \"x\": \"a2\"}\n"
                  "{\"type\": \"positions\", \"x\": \"p1\"}\n"
                  "{\"type\": \"validation\", \"x\": \"v1\"}\n");
  }
  EXPECT_EQ(err.drain(),
            "[quillon] stdout was not read for a while: 2 line(s) replaced by a newer one of "
            "their kind, 0 line(s) dropped\n");
}

}  // namespace
}  // namespace quillon
