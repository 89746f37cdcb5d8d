#!/usr/bin/env python3
"""The two loopback services of the demo release.

dist: the distribution server. Serves the files below its root (manifests, signatures, archives)
      to GET and HEAD, with byte ranges so that an interrupted download resumes.
mint: the ticket service. Answers POST /mint/ticket with a fresh join ticket for any well-formed
      game key, and refuses with 401 a key that ends in the chosen suffix.

Both speak HTTPS only, listen on 127.0.0.1 only and log one line per request to standard error;
the mint log never holds a game key.
"""

import argparse
import datetime
import http.server
import json
import os
import re
import secrets
import ssl
import sys

REQUEST_BODY_CAP = 16 * 1024
CHUNK = 64 * 1024


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class DistributionHandler(http.server.BaseHTTPRequestHandler):
    server_version = "vornhold-demo-dist"
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, format, *args):
        sys.stderr.write("dist: " + (format % args) + "\n")

    def _file(self):
        """The served file for the request path, or None. Only regular files below the root, by
        their real path, so a link inside the tree cannot serve something outside it."""
        path = self.path.split("?", 1)[0]
        parts = [p for p in path.split("/") if p]
        if not parts or any(p in (".", "..") or p.startswith(".") for p in parts):
            return None
        candidate = os.path.realpath(os.path.join(self.root, *parts))
        root = os.path.realpath(self.root)
        if os.path.commonpath([candidate, root]) != root or not os.path.isfile(candidate):
            return None
        return candidate

    def _range_start(self, size):
        """The start of an open-ended "bytes=N-" range, 0 without one, or None when it cannot be
        served."""
        header = self.headers.get("Range")
        if header is None:
            return 0
        match = re.fullmatch(r"bytes=(\d+)-", header.strip())
        if not match:
            return 0  # other range forms are answered with the whole file
        start = int(match.group(1))
        return start if start < size else None

    def _answer(self, with_body):
        path = self._file()
        if path is None:
            self.send_error(404)
            return
        size = os.path.getsize(path)
        start = self._range_start(size)
        if start is None:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(206 if "Range" in self.headers else 200)
        if "Range" in self.headers:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size - start))
        self.end_headers()
        if not with_body:
            return
        with open(path, "rb") as source:
            source.seek(start)
            while True:
                chunk = source.read(CHUNK)
                if not chunk:
                    break
                self.wfile.write(chunk)

    def do_GET(self):
        self._answer(True)

    def do_HEAD(self):
        self._answer(False)


def well_formed_key(key):
    """The form the launcher itself checks: 8 to 256 bytes, each a visible ASCII character."""
    data = key.encode("utf-8", "surrogateescape")
    return 8 <= len(data) <= 256 and all(33 <= b <= 126 for b in data)


def valid_display_name(name):
    return (
        isinstance(name, str)
        and re.fullmatch(r"[A-Za-z0-9]([A-Za-z0-9]| (?! ))*", name) is not None
        and 3 <= len(name) <= 20
        and name[-1].isalnum()
    )


class MintHandler(http.server.BaseHTTPRequestHandler):
    server_version = "vornhold-demo-mint"
    protocol_version = "HTTP/1.1"
    refused_suffix = "-refused"
    game_host = "127.0.0.1"
    game_port = 7777

    def log_message(self, format, *args):
        sys.stderr.write("mint: " + (format % args) + "\n")

    def _reply(self, status, document):
        body = json.dumps(document, separators=(",", ":")).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        if self.path.split("?", 1)[0] != "/mint/ticket":
            self._reply(404, {"error": "not_found"})
            return
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0 or length > REQUEST_BODY_CAP:
            self._reply(400, {"error": "bad_request"})
            return
        body = self.rfile.read(length)
        key = self.headers.get("x-api-key", "")
        if not well_formed_key(key) or key.endswith(self.refused_suffix):
            self._reply(401, {"error": "invalid_game_key"})
            return
        try:
            name = json.loads(body).get("display_name")
        except (ValueError, AttributeError):
            name = None
        if not valid_display_name(name):
            self._reply(400, {"error": "invalid_display_name"})
            return
        expires = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=5)
        self._reply(
            200,
            {
                "ticket_hex": secrets.token_hex(181),
                "host": self.game_host,
                "port": self.game_port,
                "expires_at": expires.isoformat(timespec="seconds"),
            },
        )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="service", required=True)
    dist = sub.add_parser("dist")
    dist.add_argument("--root", required=True)
    dist.add_argument("--port", type=int, required=True)
    mint = sub.add_parser("mint")
    mint.add_argument("--port", type=int, required=True)
    mint.add_argument("--refused-suffix", default="-refused")
    mint.add_argument("--game-port", type=int, default=7777)
    for service in (dist, mint):
        # HTTPS only: the ticket service receives game keys.
        service.add_argument("--tls-cert", required=True,
                             help="the certificate chain to serve HTTPS with (PEM)")
        service.add_argument("--tls-key", required=True, help="the certificate's private key (PEM)")
    args = parser.parse_args()

    if args.service == "dist":
        DistributionHandler.root = args.root
        handler = DistributionHandler
    else:
        MintHandler.refused_suffix = args.refused_suffix
        MintHandler.game_port = args.game_port
        handler = MintHandler
    server = QuietServer(("127.0.0.1", args.port), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.tls_cert, args.tls_key)
    # The handshake happens on the first read, in the connection's own thread, so a client that
    # never speaks TLS holds up no other.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    sys.stderr.write("%s: listening on https://127.0.0.1:%d\n" % (args.service, server.server_port))
    sys.stderr.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
