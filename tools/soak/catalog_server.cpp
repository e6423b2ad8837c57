/*
 * Serves one fixed body over HTTP on a local port from a Python child process and counts the
 * requests. The constructor waits for the child to print its port, which it does once the socket
 * is listening. Each GET leaves a line on the child's stderr, and requests() counts those lines.
 * catalog_body builds a JSON body with two strategies and their closing times.
 */
#include "soak/catalog_server.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "host/json.h"

namespace quillon::soak {
namespace {

// An absolute path, as ChildProcess starts programs without searching PATH.
constexpr const char* PYTHON = "/usr/bin/python3";

// Prints its port, then answers every GET with the body (argv[1]) and writes one stderr line per
// request; ends when its stdin closes, or after a day of real time should nothing close it.
constexpr const char* SERVER = R"(
import http.server, signal, sys, threading
body = sys.argv[1].encode()
signal.alarm(86400)
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        sys.stderr.write("GET " + self.path + "\n")
        sys.stderr.flush()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
)";

}  // namespace

CatalogServer::CatalogServer(const std::string& body) {
  _child =
      std::make_unique<testing::ChildProcess>(PYTHON, std::vector<std::string>{"-c", SERVER, body});
  const auto port = _child->read_stdout_line(std::chrono::seconds(20));
  // A child that ended early gives no line at all, and its stderr text then goes into the error.
  if (!port || port->empty() || port->find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error("the strategy catalog's server did not start: " +
                             _child->stderr_text());
  }
  _url = "http://127.0.0.1:" + *port;
}

CatalogServer::~CatalogServer() {
  // The end of stdin makes the script's read return and shut the server down; SIGKILL is for a
  // child still running 5 s later.
  _child->close_stdin();
  if (!_child->wait_exit(std::chrono::seconds(5))) {
    _child->kill(SIGKILL);
    _child->wait_exit(std::chrono::seconds(5));
  }
}

int CatalogServer::requests() const {
  int n = 0;
  // Other stderr output, such as a Python traceback, does not begin with "GET " and is left out.
  for (const auto& line : _child->stderr_lines()) n += line.rfind("GET ", 0) == 0 ? 1 : 0;
  return n;
}

std::string catalog_body(const std::string& day_strategy, const std::string& day_close,
                         const std::string& night_strategy, const std::string& night_close) {
  std::string out = "{\"strategy_catalog\": {";
  json::append_string(out, day_strategy);
  out += ": {\"close_et\": ";
  json::append_string(out, day_close);
  out += "}, ";
  json::append_string(out, night_strategy);
  out += ": {\"close_et\": ";
  json::append_string(out, night_close);
  // The three braces close the night entry, the catalog and the outer object.
  out += "}}}";
  return out;
}

}  // namespace quillon::soak
