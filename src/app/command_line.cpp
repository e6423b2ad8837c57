#include "app/command_line.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "config/settings.h"

namespace quillon {
namespace {

// Writes all of `text` and flushes; false when the stream refused it.
bool print(std::FILE* stream, const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

// One way of running the program: its synopsis and what it does. The usage text lists them in
// this order; a new subcommand is one more entry here and its branch in answer_command_line.
struct Form {
  std::string_view synopsis;
  std::string_view does;  // lines of at most 72 characters, each ended by a line feed
};

constexpr std::array<Form, 3> kForms = {{
    {"quillon",
     "Runs the bridge. The host starts it without arguments, writes trading\n"
     "signals to its standard input and reads status, prices, fills, account\n"
     "figures, positions and readiness from its standard output, one JSON\n"
     "object per line. Diagnostics for people go to standard error.\n"},
    {"quillon --version", "Prints the version and exits.\n"},
    {"quillon --help | -h", "Prints this text and exits.\n"},
}};

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

std::string version_text() {
  return std::string("quillon ") + QUILLON_VERSION + "\n";
}

std::string usage_text() {
  std::string text;
  for (std::size_t i = 0; i < kForms.size(); ++i) {
    text += (i == 0 ? "Usage: " : "       ") + std::string(kForms[i].synopsis) + "\n";
  }
  text +=
      "\n"
      "Order-execution bridge between a trading host and Interactive Brokers' IB\n"
      "Gateway or TWS, for CME equity-index futures (MNQ, MES, NQ, ES).\n"
      "\n"
      "Commands:\n";
  for (const Form& form : kForms) {
    text += "  " + std::string(form.synopsis) + "\n";
    std::string_view rest = form.does;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      text += "      " + std::string(rest.substr(0, end)) + "\n";
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
  }
  text += "\nEnvironment (name, default, meaning):\n";
  for (const SettingSpec& spec : setting_specs()) {
    text += "  " + padded(spec.name, 14) + padded(spec.default_text, 11) +
            std::string(spec.meaning) + "\n";
  }
  text +=
      "\n"
      "A default applies only when the variable is absent. A malformed number ends\n"
      "the bridge with exit status 1 and one diagnostic, before any output.\n"
      "\n"
      "Exit status: 0 after the shutdown message, the end of standard input or\n"
      "SIGTERM, SIGINT or SIGHUP; 1 when start-up fails (a malformed setting, no\n"
      "gateway within 10 s); 2 for a wrong argument.\n"
      "\n"
      "More in the manual page, quillon(1), and in host-protocol.md, the host's\n"
      "reference, with the other documents (/usr/share/doc/quillon when installed\n"
      "from the package).\n";
  return text;
}

std::optional<int> answer_command_line(int argc, const char* const* argv) {
  if (argc <= 1) return std::nullopt;
  const std::string_view first = argv[1];
  if (argc == 2 && first == "--version") return print(stdout, version_text()) ? 0 : 1;
  if (argc == 2 && (first == "--help" || first == "-h")) {
    return print(stdout, usage_text()) ? 0 : 1;
  }
  const std::string complaint = argc == 2 ? "[quillon] Unknown argument: " + std::string(first)
                                          : "[quillon] Too many arguments";
  print(stderr, complaint + "\n\n" + usage_text());
  return 2;
}

}  // namespace quillon
