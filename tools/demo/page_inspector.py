"""Reads what the launcher page shows from outside the launcher process, through the web engine's
own remote inspector: a launcher started with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT lists its
page on that port and answers script evaluations in it over a WebSocket. The launcher itself is
the unchanged binary; the inspector is the engine's, and it listens on loopback only.

Python's standard library has no WebSocket client, so the little of RFC 6455 that a loopback
client needs is here: the handshake, masked text frames out, text and continuation frames in.
"""

import base64
import json
import os
import re
import socket
import struct
import time
import urllib.request

TARGET_PATH = re.compile(r"/socket/\d+/\d+/WebPage")


class InspectorError(Exception):
    pass


class WebSocket:
    def __init__(self, host, port, path, timeout):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (path, host, port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise InspectorError("the inspector closed the connection during the handshake")
            head += chunk
        head, self.pending = head.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise InspectorError("the inspector refused the connection: %r" % head[:200])

    def _exactly(self, n):
        while len(self.pending) < n:
            chunk = self.sock.recv(max(65536, n - len(self.pending)))
            if not chunk:
                raise InspectorError("the inspector closed the connection")
            self.pending += chunk
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def send(self, text):
        payload = text.encode()
        header = bytearray([0x81])
        n = len(payload)
        if n < 126:
            header.append(0x80 | n)
        elif n < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(bytes(header) + mask + masked)

    def receive(self):
        """The next whole text message; answers pings on the way."""
        message = b""
        while True:
            first, second = self._exactly(2)
            opcode, n = first & 0x0F, second & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._exactly(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._exactly(8))[0]
            mask = self._exactly(4) if second & 0x80 else None
            data = self._exactly(n)
            if mask:
                data = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
            if opcode == 0x8:
                raise InspectorError("the inspector closed the connection")
            if opcode == 0x9:
                # A pong with a zero mask carries the ping's bytes as they are.
                self.sock.sendall(bytes([0x8A, 0x80 | len(data)]) + b"\0\0\0\0" + data)
                continue
            if opcode in (0x1, 0x0):
                message += data
                if first & 0x80:
                    return message.decode()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class PageInspector:
    """Script evaluation in the launcher's page, reached through its remote inspector."""

    def __init__(self, port, limit=60):
        self.port = port
        self.socket = None
        self.target = None
        self.next_id = 0
        self._connect(limit)

    def _target_path(self):
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/" % self.port, timeout=5) as reply:
                found = TARGET_PATH.search(reply.read().decode(errors="replace"))
        except OSError:
            return None
        return found.group(0) if found else None

    def _connect(self, limit):
        deadline = time.monotonic() + limit
        path = None
        while path is None:
            path = self._target_path()
            if path is None:
                if time.monotonic() > deadline:
                    raise InspectorError("the launcher page never became inspectable on port %d"
                                         % self.port)
                time.sleep(0.2)
        self.socket = WebSocket("127.0.0.1", self.port, path, timeout=30)
        # The page's backend first announces the page target that messages are addressed to.
        while self.target is None:
            message = json.loads(self.socket.receive())
            if message.get("method") == "Target.targetCreated":
                info = message["params"]["targetInfo"]
                if info.get("type") == "page":
                    self.target = info["targetId"]

    def _call(self, method, params):
        self.next_id += 1
        inner_id = self.next_id
        inner = json.dumps({"id": inner_id, "method": method, "params": params})
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": "Target.sendMessageToTarget",
                                     "params": {"targetId": self.target, "message": inner}}))
        while True:
            message = json.loads(self.socket.receive())
            if message.get("method") == "Target.targetCreated":
                # A new page target (the page was loaded again): address it from now on.
                info = message["params"]["targetInfo"]
                if info.get("type") == "page":
                    self.target = info["targetId"]
                continue
            if message.get("method") != "Target.dispatchMessageFromTarget":
                if "error" in message and message.get("id") == self.next_id:
                    raise InspectorError(message["error"].get("message", str(message)))
                continue
            reply = json.loads(message["params"]["message"])
            if reply.get("id") == inner_id:
                if "error" in reply:
                    raise InspectorError(reply["error"].get("message", str(reply)))
                return reply["result"]

    def evaluate(self, expression):
        """The JSON value of a script expression in the page."""
        result = self._call("Runtime.evaluate",
                            {"expression": expression, "returnByValue": True})
        if result.get("wasThrown"):
            raise InspectorError("the page threw: %s" % result["result"].get("description"))
        return result["result"].get("value")

    def close(self):
        if self.socket:
            self.socket.close()
