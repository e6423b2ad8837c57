/*
 * Carries the process from start-up to exit: termination signals become a readable descriptor, the
 * first host line settles the protocol, settings are loaded, the intake loop runs and the output
 * is drained. Failures come back as -1, nullopt or an exit status, leaving the caller to decide
 * how to end. A termination signal ends the input like any other end of it, so both take the same
 * shutdown path.
 */
#include "app/bridge.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "host/protocol.h"

namespace quillon {

int take_termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  // Blocking comes before the descriptor: an unblocked signal would take its default action
  // instead of waiting to be read.
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  // Without a descriptor nobody would read the blocked signals, so they are let through again.
  if (fd < 0) ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  return fd;
}

std::optional<std::string> next_line(StdinLines& lines, int signal_fd, Output& output) {
  std::optional<std::string> line = lines.next();
  if (!line && lines.stopped()) {
    signalfd_siginfo info{};
    const char* name = "a termination signal";
    // The descriptor is non-blocking, so this cannot hang; if no full record comes back, the
    // generic name is logged.
    if (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      switch (info.ssi_signo) {
        case SIGTERM:
          name = "SIGTERM";
          break;
        case SIGINT:
          name = "SIGINT";
          break;
        case SIGHUP:
          name = "SIGHUP";
          break;
        default:
          break;
      }
    }
    output.log(std::string("Received ") + name + ", shutting down");
  }
  return line;
}

std::optional<std::string> choose_protocol(StdinLines& lines, Output& output) {
  if (!lines.input_within(HELLO_WAIT)) return std::nullopt;
  std::optional<std::string> first = lines.next();
  if (!first) return std::nullopt;
  json::Value value;
  try {
    value = json::parse(*first);
  } catch (const json::ParseError&) {
    return first;  // the intake loop reports it
  }
  // The line has already been taken from `lines`, so one that is not a hello must be handed back
  // or it would be lost.
  if (!is_hello(value)) return first;
  std::string refusal;
  const int protocol = hello_protocol(value, refusal);
  output.set_protocol(protocol);
  if (!refusal.empty()) output.log("Hello not taken: " + refusal + "; speaking protocol 1");
  output.emit(hello_answer(protocol, std::string("quillon ") + QUILLON_VERSION));
  return std::nullopt;
}

void ignore_broken_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

void use_one_heap() {
  ::mallopt(M_ARENA_MAX, 1);
}

int end_output(Output& output, int status) {
  // _Exit skips destructors and exit handlers, so nothing at the end can wait on output the host
  // is not reading.
  if (!output.flush(EXIT_FLUSH_LIMIT)) std::_Exit(status);
  return status;
}

std::optional<Settings> load_settings(const EnvLookup& env, Output& output) {
  try {
    return read_settings(env);
  } catch (const SettingsError& e) {
    output.log(std::string("Invalid setting: ") + e.what());
    return std::nullopt;
  }
}

int run_until_input_ends(const LineSource& lines, Output& output, const SessionCalls& session,
                         const std::function<void()>& pause, const WaitingLines& waiting) {
  // A host that does not read stderr must not stop the bridge from trading.
  output.log(READY_MESSAGE);
  int status = 0;
  try {
    // An exception is caught here and turned into status 1, so that the shutdown below still runs.
    run_intake_loop(lines, output, session.place_signal, waiting);
  } catch (const std::exception& e) {
    output.log(std::string("Signal intake failed: ") + e.what());
    status = 1;
  }
  try {
    session.shutdown();
  } catch (...) {  // shutdown steps ignore their failures
  }
  // Comes after the shutdown, even a failed one, so that lines it causes still have time to go
  // out.
  pause();
  return status;
}

}  // namespace quillon
