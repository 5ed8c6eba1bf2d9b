#!/usr/bin/env python3
"""A throw-away HTTPS server on 127.0.0.1 for the update-check tests.

usage: https_server.py CERT KEY ROOT

Prints the port it listens on, then serves until killed:
  /status/N/...       answers status N with a short body
  /redirect/PATH      answers 302 to the URL in the file ROOT/redirect/PATH
  /hang/...           waits 30 s before answering
  anything else       the file under ROOT, or 404
"""
import http.server
import os
import ssl
import sys
import time

CERT, KEY, ROOT = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("/")
        if len(parts) > 2 and parts[1] == "status":
            return self.reply(int(parts[2]), b'{"win":{"version":"9.9.9","downloadUrl":"x"}}')
        if len(parts) > 2 and parts[1] == "hang":
            time.sleep(30)
            return self.reply(200, b"{}")
        path = os.path.join(ROOT, self.path.lstrip("/"))
        if len(parts) > 2 and parts[1] == "redirect":
            with open(path) as f:
                return self.reply(302, b"", [("Location", f.read().strip())])
        if not os.path.isfile(path):
            return self.reply(404, b"not found")
        with open(path, "rb") as f:
            return self.reply(200, f.read(), [("Content-Type", "application/json")])


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
