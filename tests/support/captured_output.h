// An Output whose stdout and stderr are pipes that the test reads back line by line, so that a
// component that writes (or a whole QuillonApp, through its gateway-event receiver) can be driven
// by calling it directly and its lines checked byte for byte.
// The pipes are enlarged and read without blocking; take_* waits until the Output's writer threads
// have written what was queued, and returns the complete lines written so far. Single test thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/output.h"

namespace quillon::testing {

class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  Output& output() { return *output_; }
  // Complete stdout / stderr lines written since the last call, without their line feeds.
  std::vector<std::string> take_stdout();
  std::vector<std::string> take_stderr();

 private:
  struct Pipe {
    int read_fd = -1;
    int write_fd = -1;
    std::string pending;
  };
  static std::vector<std::string> drain(Pipe& pipe);

  Pipe out_;
  Pipe err_;
  std::unique_ptr<Output> output_;
};

}  // namespace quillon::testing
