// The output writer and logger over real pipes: whole lines, the exact framing, concurrent writers
// never mixing within a line, and a closed reader end failing as an ordinary error.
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
  EXPECT_EQ(out.drain(),
            "{\"type\": \"tick\", \"contract\": \"MNQ\", \"price\": 1.5}\n"
            "[bridge] Could not fetch strategy catalog: boom\n");
  EXPECT_EQ(err.drain(), "[quillon] Bridge ready. Reading signals from stdin\xE2\x80\xA6\n");
}

TEST(Output, DiagnosticStaysOneLineWhateverItQuotes) {
  Pipe out, err;
  Output output(out.write_end(), err.write_end());
  output.log("ERROR reqId=-1 code=321: first\r\nsecond \x1b[2J\xff");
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
  try {
    output.emit(json::Value(json::Object{{"type", "status"}}));
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EPIPE);
  }
  // The writer stays usable for the other stream.
  output.log("still here");
  EXPECT_EQ(err.drain(), "[quillon] still here\n");
}

}  // namespace
}  // namespace quillon
