// The intake loop with the real line reader over a real pipe and a recording signal handler:
// what is handled, in which order, what is logged, and where the loop stops.
#include "host/intake_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>

#include "host/line_reader.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Owns both ends of a pipe. A descriptor of -1 marks an end as closed, so closing an end twice
// does nothing and the destructor closes only what a test left open.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read = fds[0], write = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  // Closes the write end first: read() returns 0 only once no writer is left, so with it open the
  // loop below would block after the last byte. Text after the final line feed is left out of the
  // result.
  Lines drain_lines() {
    close_write();
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(read, buf, sizeof buf)) > 0;) all.append(buf, n);
    Lines lines;
    for (std::size_t start = 0, lf; (lf = all.find('\n', start)) != std::string::npos;
         start = lf + 1) {
      lines.push_back(all.substr(start, lf - start));
    }
    return lines;
  }
};

// The loop on its own thread, reading the read end of a pipe that the test writes to.
class LoopOverPipe {
 public:
  // `superseding`: the loop sees the lines waiting behind the one it handles, as the bridge's does.
  explicit LoopOverPipe(bool superseding = false) {
    std::signal(SIGPIPE, SIG_IGN);
    result_ = std::async(std::launch::async, [this, superseding] {
      StdinLines lines(in_.read, [this] { output_.log(overlong_line_message()); });
      WaitingLines waiting;
      if (superseding) {
        waiting = {[&] { return lines.next_waiting(); }, [&] { return lines.stopped(); },
                   [] { return std::optional<std::string>("running"); }};
      }
      return run_intake_loop([&] { return lines.next(); }, output_,
                             [this](const json::Value& v) { handle(v); }, waiting);
    });
  }
  ~LoopOverPipe() {
    in_.close_write();
    if (result_.valid()) result_.wait();
  }

  // The pipe is blocking, so a write larger than its free space waits until the loop has read
  // enough.
  void write(std::string_view bytes) {
    ASSERT_EQ(::write(in_.write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_input() { in_.close_write(); }
  void close_stderr_reader() { err_.close_read(); }

  // Waits (bounded) for the loop to end and returns how it ended.
  IntakeEnd end() {
    EXPECT_EQ(result_.wait_for(10s), std::future_status::ready);
    // get() uses up the future, so end() can be called only once for each loop.
    return result_.get();
  }
  bool wait_handled(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so lines handled before the call count too; the
    // result is false if the count is not reached in time.
    return changed_.wait_for(lock, 10s, [&] { return handled_.size() >= count; });
  }
  Lines handled() {
    std::lock_guard lock(mutex_);
    return handled_;
  }
  // After end(): every diagnostic, and that stdout got `expected_stdout` (nothing by default).
  Lines diagnostics(const Lines& expected_stdout = {}) {
    // The flush has to come before the drains, because drain_lines() closes the descriptors that
    // output_ writes to.
    output_.flush();
    EXPECT_EQ(out_.drain_lines(), expected_stdout);
    return err_.drain_lines();
  }

 private:
  // Like place_signal: a value that is not an object fails at once; "fail" fails after recording.
  void handle(const json::Value& v) {
    if (!v.is_object()) throw std::runtime_error("signal is not a JSON object");
    std::lock_guard lock(mutex_);
    handled_.push_back(json::write(v));
    changed_.notify_all();
    if (v.find("told")) throw ReportedFailure("told", status_kind::ORDER_NOT_SENT);
    if (v.find("fail")) throw std::runtime_error("boom");
  }

  Pipe in_, out_, err_;
  // Takes its descriptors from out_ and err_, so the pipes must be declared before it.
  Output output_{out_.write, err_.write};
  std::mutex mutex_;
  std::condition_variable changed_;
  Lines handled_;
  std::future<IntakeEnd> result_;
};

TEST(IntakeLoop, TwoSignalsInOneWriteAreHandledInOrder) {
  LoopOverPipe loop;
  loop.write(
      "{\"contract\": \"MNQ\", \"position\": 1}\n{\"contract\": \"MES\", \"position\": 0}\n");
  loop.close_input();
  EXPECT_EQ(loop.end(), IntakeEnd::EndOfInput);
  EXPECT_EQ(loop.handled(), (Lines{R"({"contract": "MNQ", "position": 1})",
                                   R"({"contract": "MES", "position": 0})"}));
  EXPECT_EQ(loop.diagnostics(), Lines{});
}

// Signals waiting behind the one handled: an older target of a contract with a newer one behind
// it is skipped (one diagnostic each, one stdout line with the count, keeping the status the host
// had, just before the newer one is handled); other contracts, values without a contract and the
// diagnostic of bad JSON keep their order; nothing after the shutdown message is taken.
TEST(IntakeLoop, ANewerSignalWaitingForTheSameContractSupersedesTheOlder) {
  LoopOverPipe loop(true);
  loop.write(
      "{\"contract\": \"MNQ\", \"position\": 1}\n"
      "{\"contract\": \"MES\", \"position\": 1}\n"
      "{\"contract\": \"MNQ\", \"position\": -1}\n"
      "not json\n"
      "{\"n\": 1}\n"
      "{\"contract\": \"ES\", \"position\": 1}\n"
      "{\"contract\": \"MNQ\", \"position\": 0}\n"
      "{\"contract\": \"MES\", \"position\": 0}\n"
      "{\"type\": \"shutdown\"}\n"
      "{\"contract\": \"MNQ\", \"position\": 9}\n");
  EXPECT_EQ(loop.end(), IntakeEnd::Shutdown);
  EXPECT_EQ(loop.handled(), (Lines{R"({"n": 1})", R"({"contract": "ES", "position": 1})",
                                   R"({"contract": "MNQ", "position": 0})",
                                   R"({"contract": "MES", "position": 0})"}));
  const Lines diagnostics = loop.diagnostics(
      {R"({"type": "status", "status": "running", "message": "Skipped 2 older signals for MNQ: )"
       R"(a newer one waited behind them"})",
       R"({"type": "status", "status": "running", "message": "Skipped 1 older signal for MES: a )"
       R"(newer one waited behind it"})"});
  EXPECT_EQ(diagnostics,
            (Lines{"[quillon] Skipping signal for MNQ: a newer signal for MNQ waits behind it",
                   "[quillon] Skipping signal for MES: a newer signal for MES waits behind it",
                   "[quillon] Skipping signal for MNQ: a newer signal for MNQ waits behind it",
                   "[quillon] Bad JSON on stdin: Expecting value (char 0)"}));
}

// Only what has arrived counts: a signal handled before the next one is written is never skipped,
// and the next one is not waited for.
TEST(IntakeLoop, ASignalIsNotHeldBackForOneThatHasNotArrived) {
  LoopOverPipe loop(true);
  loop.write("{\"contract\": \"MNQ\", \"position\": 1}\n");
  ASSERT_TRUE(loop.wait_handled(1));
  loop.write("{\"contract\": \"MNQ\", \"position\": -1}\n");
  ASSERT_TRUE(loop.wait_handled(2));
  loop.close_input();
  EXPECT_EQ(loop.end(), IntakeEnd::EndOfInput);
  EXPECT_EQ(loop.diagnostics(), Lines{});
}

TEST(IntakeLoop, ASplitLineIsHandledWhenItsLineFeedArrives) {
  LoopOverPipe loop;
  loop.write("{\"n\": 1}\n{\"n\": ");
  ASSERT_TRUE(loop.wait_handled(1));
  // The first line is handled, so the read that brought the second half line has happened too.
  EXPECT_EQ(loop.handled().size(), 1u);
  loop.write("2");
  loop.write("}\r");
  loop.write("\n");
  ASSERT_TRUE(loop.wait_handled(2));
  EXPECT_EQ(loop.handled(), (Lines{R"({"n": 1})", R"({"n": 2})"}));
  loop.close_input();
  EXPECT_EQ(loop.end(), IntakeEnd::EndOfInput);
}

TEST(IntakeLoop, BlankLinesAndCrLfAreQuiet) {
  LoopOverPipe loop;
  // The line holding a space and a no-break space is skipped as quietly as the ASCII blank ones.
  loop.write("\n\r\n   \n\t \r\n{\"n\": 1}\r\n \xC2\xA0\n{\"n\": 2}  \r\n");
  loop.close_input();
  EXPECT_EQ(loop.end(), IntakeEnd::EndOfInput);
  EXPECT_EQ(loop.handled(), (Lines{R"({"n": 1})", R"({"n": 2})"}));
  EXPECT_EQ(loop.diagnostics(), Lines{});
}

TEST(IntakeLoop, FinalFragmentWithoutLineFeedIsDropped) {
  LoopOverPipe loop;
  // The fragment is complete JSON, yet without its line feed it is neither handled nor logged.
  loop.write("{\"n\": 1}\n{\"n\": 2}");
  loop.close_input();
  EXPECT_EQ(loop.end(), IntakeEnd::EndOfInput);
  EXPECT_EQ(loop.handled(), Lines{R"({"n": 1})"});
  EXPECT_EQ(loop.diagnostics(), Lines{});
}

TEST(IntakeLoop, ShutdownEndsTheLoopAndNothingAfterItIsHandled) {
  LoopOverPipe loop;
  // The extra member does not stop the message from counting as a shutdown. The last line would
  // give a Bad JSON diagnostic if it were still parsed.
  loop.write("{\"n\": 1}\n{\"type\": \"shutdown\", \"why\": 1}\n{\"n\": 2}\nnot json\n");
  EXPECT_EQ(loop.end(), IntakeEnd::Shutdown);  // without the input being closed
  EXPECT_EQ(loop.handled(), Lines{R"({"n": 1})"});
  EXPECT_EQ(loop.diagnostics(), Lines{});
}

TEST(IntakeLoop, OnlyTheExactShutdownMessageEndsTheLoop) {
  LoopOverPipe loop;
  // For a repeated name the last value wins: the fifth line is handled as type "x", while the
  // sixth ends the loop before {"n": 9}. In the fourth, the first object fills characters 0 to 19
  // and a space follows, so the extra data starts at 21.
  loop.write(
      "{\"type\": \"Shutdown\"}\n"
      "{\"type\": \"shutdown \"}\n"
      "{\"type\": [\"shutdown\"]}\n"
      "{\"type\": \"shutdown\"} {}\n"
      "{\"type\": \"shutdown\", \"type\": \"x\"}\n"
      "{\"type\": \"x\", \"type\": \"shutdown\"}\n"
      "{\"n\": 9}\n");
  EXPECT_EQ(loop.end(), IntakeEnd::Shutdown);
  EXPECT_EQ(loop.handled(), (Lines{R"({"type": "Shutdown"})", R"({"type": "shutdown "})",
                                   R"({"type": ["shutdown"]})", R"({"type": "x"})"}));
  EXPECT_EQ(loop.diagnostics(), Lines{"[quillon] Bad JSON on stdin: Extra data (char 21)"});
}

TEST(IntakeLoop, BadJsonAndFailedSignalsAreLoggedAndTheLoopGoesOn) {
  LoopOverPipe loop;
  loop.write(
      "\xEF\xBB\xBF{\"n\": 1}\n"  // a byte-order mark is not white space
      "{\"n\": 2\n"
      "[1, 2]\n"
      "42\n"
      "{\"fail\": true}\n"
      "{\"c\": \"M\xFFQ\"}\n"  // malformed UTF-8 becomes U+FFFD and the line still parses
      "{\"contract\": \"MNQ\", \"fail\": true}\n"
      "{\"contract\": \"MNQ\", \"fail\": true, \"told\": true}\n"
      "{\"n\": 3}\n");
  loop.close_input();
  EXPECT_EQ(loop.end(), IntakeEnd::EndOfInput);
  EXPECT_EQ(
      loop.handled(),
      (Lines{R"({"fail": true})", R"({"c": "M\ufffdQ"})", R"({"contract": "MNQ", "fail": true})",
             R"({"contract": "MNQ", "fail": true, "told": true})", R"({"n": 3})"}));
  // Each failure the host was not told of yet gives it one status line, naming the symbol when
  // the signal has one.
  const auto status = [](const std::string& message) {
    return R"({"type": "status", "status": "error", "message": ")" + message + R"("})";
  };
  // Nine lines give seven diagnostics but four status lines: the two that fail to parse give the
  // host none, and neither does the ReportedFailure.
  EXPECT_EQ(loop.diagnostics({status("Signal not handled: signal is not a JSON object"),
                              status("Signal not handled: signal is not a JSON object"),
                              status("Signal not handled: boom"),
                              status("Signal for MNQ not handled: boom")}),
            (Lines{
                "[quillon] Bad JSON on stdin: Expecting value (char 0)",
                "[quillon] Bad JSON on stdin: Expecting ',' delimiter (char 7)",
                "[quillon] Error processing signal: signal is not a JSON object",
                "[quillon] Error processing signal: signal is not a JSON object",
                "[quillon] Error processing signal: boom",
                "[quillon] Error processing signal: boom",
                "[quillon] Error processing signal: told",
            }));
}

TEST(IntakeLoop, AnOverlongLineIsDroppedWithOneDiagnostic) {
  LoopOverPipe loop;
  // The wrapping adds 11 bytes to the padding, so the line is over the limit even without its line
  // feed.
  std::string big = "{\"pad\": \"" + std::string(MAX_LINE_BYTES, 'x') + "\"}\n";
  // The long line does not fit in the pipe at once, so its write blocks until the loop reads. A
  // separate thread leaves this one free to wait in end().
  std::thread writer([&] {
    loop.write("{\"n\": 1}\n");
    loop.write(big);
    loop.write("{\"n\": 2}\n");
    loop.close_input();
  });
  EXPECT_EQ(loop.end(), IntakeEnd::EndOfInput);
  // The writer closes the input itself, so it is joined before the pipes are used or destroyed
  // here.
  writer.join();
  EXPECT_EQ(loop.handled(), (Lines{R"({"n": 1})", R"({"n": 2})"}));
  EXPECT_EQ(loop.diagnostics(), Lines{"[quillon] Input line longer than 1048576 bytes dropped"});
}

TEST(IntakeLoop, AClosedStderrDoesNotStopTheLoop) {
  LoopOverPipe loop;
  loop.close_stderr_reader();
  // The first line forces a diagnostic that cannot be written; the second shows that the loop
  // carried on. The diagnostics are not checked, since their read end is closed.
  loop.write("oops\n{\"n\": 1}\n");
  loop.close_input();
  EXPECT_EQ(loop.end(), IntakeEnd::EndOfInput);
  EXPECT_EQ(loop.handled(), Lines{R"({"n": 1})"});
}

}  // namespace
}  // namespace quillon
