"""HTTPS server on 127.0.0.1 for tests: answers every GET with 200 and the bytes of BODY_FILE,
under the certificate CERT/KEY. Prints its port on the first line of stdout, then serves until
its standard input closes, or for LIFETIME seconds at most.

Usage: https_server.py CERT KEY BODY_FILE [LIFETIME]
"""
import http.server
import signal
import ssl
import sys
import threading


def main():
    cert, key, body_file = sys.argv[1:4]
    lifetime = int(sys.argv[4]) if len(sys.argv) > 4 else 60
    signal.alarm(lifetime)  # stops by itself whatever happens
    with open(body_file, "rb") as f:
        body = f.read()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
