// Test helper: runs one of the Node programs of tests/conformance (the reference client as a black
// box, or a vector server) and reads its standard output. The caller skips the test when the
// reference client is not installed (tests/conformance/node_modules, installed by the set-up
// script).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace quillon::tws::testing {

inline std::string conformanceDir() {
  return std::string(QUILLON_SOURCE_DIR) + "/tests/conformance";
}

inline bool referenceClientInstalled() {
  return std::filesystem::exists(conformanceDir() + "/node_modules/@stoqey/ib/package.json");
}

// A Node program started with its arguments; stdout is read line by line or whole.
class NodeProgram {
 public:
  NodeProgram(const std::string& script, const std::string& args) {
    std::string command = "cd '" + conformanceDir() + "' && exec node " + script + " " + args;
    pipe_ = ::popen(command.c_str(), "r");
  }
  ~NodeProgram() { finish(); }
  NodeProgram(const NodeProgram&) = delete;
  NodeProgram& operator=(const NodeProgram&) = delete;

  bool started() const { return pipe_ != nullptr; }
  std::string readLine() {
    std::string line;
    int c = 0;
    while (pipe_ && (c = std::fgetc(pipe_)) != EOF && c != '\n')
      line.push_back(static_cast<char>(c));
    return line;
  }
  std::string readAll() {
    std::string out;
    int c = 0;
    while (pipe_ && (c = std::fgetc(pipe_)) != EOF) out.push_back(static_cast<char>(c));
    return out;
  }
  // Waits for the program to end; its exit status (0 = success).
  int finish() {
    if (!pipe_) return status_;
    status_ = ::pclose(pipe_);
    pipe_ = nullptr;
    return status_;
  }

 private:
  FILE* pipe_ = nullptr;
  int status_ = -1;
};

}  // namespace quillon::tws::testing
