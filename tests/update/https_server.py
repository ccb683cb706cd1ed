"""A small HTTPS server for the update tests, on 127.0.0.1.

Prints its port on the first line of standard output once it listens, logs
every request it receives (before answering) as one tab-separated line:
path, user agent, header names joined by commas. Runs until killed.
"""
import argparse
import http.server
import ssl
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--body", default='{"version":"0.2.0"}')
parser.add_argument("--size", type=int, default=0, help="pad the body with spaces to this size")
parser.add_argument("--chunked", action="store_true")
parser.add_argument("--status", type=int, default=200)
parser.add_argument("--delay", type=float, default=0.0)
args = parser.parse_args()

body = args.body.encode()
if args.size:
    body = body + b" " * (args.size - len(body))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(args.log, "a") as log:
            log.write("\t".join([self.path, self.headers.get("User-Agent", ""),
                                 ",".join(self.headers.keys())]) + "\n")
        if args.delay:
            time.sleep(args.delay)
        self.send_response(args.status)
        if args.status in (301, 302, 307, 308):
            self.send_header("Location", "https://127.0.0.1:1/elsewhere.json")
        self.send_header("Content-Type", "application/json")
        if args.chunked:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for at in range(0, len(body), 1000):
                piece = body[at:at + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    def log_message(self, *_):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that reject our certificate or give up are expected


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
