// The test helper that drives a child through its pipes, checked against /bin/sh so that its
// waits, line collection, exit codes and environment handling can be trusted by every end-to-end
// test.
#include <gtest/gtest.h>
#include <signal.h>

#include "process/bridge_process.h"

namespace quillon::testing {
namespace {

ChildProcess sh(const std::string& script, const EnvChanges& env = {}) {
  return ChildProcess("/bin/sh", {"-c", script}, env);
}

TEST(ChildProcess, EchoesLinesAndReportsTheExitCode) {
  auto p = sh("cat; echo done >&2; printf tail; exit 3");
  ASSERT_TRUE(p.write_stdin("one\ntw"));
  EXPECT_EQ(p.read_stdout_line(), "one");
  ASSERT_TRUE(p.write_stdin("o\n"));
  EXPECT_EQ(p.read_stdout_line(), "two");
  p.close_stdin();
  EXPECT_EQ(p.wait_exit(), 3);
  EXPECT_EQ(p.read_stdout_line(100ms), std::nullopt);  // "tail" has no line feed
  EXPECT_EQ(p.stdout_text(), "one\ntwo\ntail");
  EXPECT_EQ(p.stderr_lines(), std::vector<std::string>{"done"});
  EXPECT_FALSE(p.write_stdin("late\n"));
}

TEST(ChildProcess, WaitsAreBounded) {
  auto p = sh("exec sleep 30");
  EXPECT_EQ(p.read_stdout_line(50ms), std::nullopt);
  EXPECT_EQ(p.wait_exit(50ms), std::nullopt);
  p.kill(SIGTERM);
  EXPECT_EQ(p.wait_exit(), 128 + SIGTERM);
}

TEST(ChildProcess, WaitLineSkipsToAMatch) {
  auto p = sh("echo a; echo b; echo c");
  EXPECT_EQ(p.wait_stdout_line([](const std::string& l) { return l == "b"; }), "b");
  EXPECT_EQ(p.read_stdout_line(), "c");
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(p.stdout_lines(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ChildProcess, BridgeVariablesComeOnlyFromTheTest) {
  ::setenv("IB_PORT", "1234", 1);
  auto p = sh("echo \"port=${IB_PORT-unset} risk=${RISK_PCT-unset} home=${HOME:+set}\"",
              {{"RISK_PCT", "0.02"}, {"HOME", "/tmp"}});
  ::unsetenv("IB_PORT");
  EXPECT_EQ(p.read_stdout_line(), "port=unset risk=0.02 home=set");
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST(ChildProcess, KilledOnDestruction) {
  pid_t pid;
  {
    auto p = sh("exec sleep 30");
    pid = p.pid();
  }
  EXPECT_NE(::kill(pid, 0), 0);  // reaped: the pid no longer names our child
}

}  // namespace
}  // namespace quillon::testing
