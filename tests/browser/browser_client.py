#!/usr/bin/python3
"""A KeePassXC-Browser protocol client for the tests, standing where the browser extension stands.

It starts morvane-proxy as a browser starts a native-messaging host (framed JSON on the
proxy's standard input and output), does the key exchange and seals every request with
python3-nacl's Box. The test drives it with one JSON command per line on standard input and
reads one JSON result per line on standard output:

  {"op": "keys"}                         change-public-keys with a fresh client key pair
  {"op": "send", "action": A, "message": {...}, "nonce": "fresh"|"repeat"|"wrong",
   "clientID": ID, "noread": true}        one sealed request (inner "action" added); "$KEY" and
                                         "$IDKEY" in texts stand for the client's and the
                                         identification public key, "$CLIENT" for its id
  {"op": "plain", "request": {...}}      a request sent as given
  {"op": "raw", "data": BASE64}          bytes written to the proxy as they are
  {"op": "read"}                         the next message from the proxy
  {"op": "close"}                        closes the proxy's input and reports its exit code

Each result holds "reply" (the outer message), "message" (the opened inner message or null)
and "nonceOk" (the reply's nonce is one this client sent, plus one, inside and outside).
"""
import base64
import json
import os
import select
import struct
import subprocess
import sys

import nacl.public
import nacl.utils


def b64(data):
    return base64.b64encode(data).decode("ascii")


def increment(nonce):
    number = int.from_bytes(nonce, "little") + 1
    return (number % (1 << (8 * len(nonce)))).to_bytes(len(nonce), "little")


class Client:
    def __init__(self, proxy):
        self.proxy = subprocess.Popen([proxy, "manifest.json", "keepassxc-browser@keepassxc.org"],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.client_id = b64(nacl.utils.random(24))
        self.key = nacl.public.PrivateKey.generate()
        self.id_key = nacl.public.PrivateKey.generate()
        self.box = None
        self.last_nonce = None
        self.sent = set()

    def write(self, data):
        self.proxy.stdin.write(data)
        self.proxy.stdin.flush()

    def write_message(self, obj):
        data = json.dumps(obj).encode("utf-8")
        self.write(struct.pack("=I", len(data)) + data)

    def read_exact(self, count, timeout):
        data = b""
        fd = self.proxy.stdout.fileno()
        while len(data) < count:
            ready, _, _ = select.select([fd], [], [], timeout)
            if not ready:
                return None
            chunk = os.read(fd, count - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def read_message(self, timeout=20):
        head = self.read_exact(4, timeout)
        if head is None:
            return None
        (length,) = struct.unpack("=I", head)
        body = self.read_exact(length, timeout)
        return None if body is None else json.loads(body.decode("utf-8"))

    def result(self, reply):
        out = {"reply": reply, "message": None, "nonceOk": False}
        if reply and "message" in reply and self.box is not None:
            nonce = base64.b64decode(reply.get("nonce", ""))
            try:
                inner = json.loads(self.box.decrypt(base64.b64decode(reply["message"]), nonce).decode("utf-8"))
            except Exception:  # a reply that does not open is reported as such
                inner = None
            out["message"] = inner
            asked = [n for n in self.sent if increment(n) == nonce]
            out["nonceOk"] = bool(asked) and inner is not None and inner.get("nonce") == reply.get("nonce")
        return out

    def substitute(self, value):
        if isinstance(value, str):
            return (value.replace("$IDKEY", b64(bytes(self.id_key.public_key)))
                    .replace("$KEY", b64(bytes(self.key.public_key)))
                    .replace("$CLIENT", self.client_id))
        if isinstance(value, list):
            return [self.substitute(v) for v in value]
        if isinstance(value, dict):
            return {k: self.substitute(v) for k, v in value.items()}
        return value

    def keys(self):
        nonce = nacl.utils.random(24)
        self.write_message({"action": "change-public-keys", "publicKey": b64(bytes(self.key.public_key)),
                            "nonce": b64(nonce), "clientID": self.client_id})
        reply = self.read_message()
        ok = bool(reply) and reply.get("nonce") == b64(increment(nonce))
        if reply and reply.get("success") == "true":
            server = nacl.public.PublicKey(base64.b64decode(reply["publicKey"]))
            self.box = nacl.public.Box(self.key, server)
        return {"reply": reply, "message": None, "nonceOk": ok}

    def send(self, command):
        action = command["action"]
        mode = command.get("nonce", "fresh")
        nonce = self.last_nonce if mode == "repeat" and self.last_nonce else nacl.utils.random(24)
        inner = self.substitute(dict(command.get("message", {})))
        inner.setdefault("action", action)
        request = {"action": action, "nonce": b64(nonce), "clientID": command.get("clientID", self.client_id)}
        if not command.get("bare"):
            sealed = self.box.encrypt(json.dumps(inner).encode("utf-8"), nonce).ciphertext
            request["message"] = b64(sealed)
        else:
            request.update(inner)
        if mode == "wrong":
            request["nonce"] = b64(nacl.utils.random(24))
        self.last_nonce = nonce
        self.sent.add(nonce)
        self.write_message(request)
        if command.get("noread"):
            return {"sent": True}
        return self.result(self.read_message())

    def run(self, command):
        op = command["op"]
        if op == "keys":
            return self.keys()
        if op == "send":
            return self.send(command)
        if op == "plain":
            self.write_message(self.substitute(command["request"]))
            return self.result(self.read_message())
        if op == "raw":
            self.write(base64.b64decode(command["data"]))
            return self.result(self.read_message()) if command.get("read", True) else {"sent": True}
        if op == "read":
            return self.result(self.read_message(command.get("timeout", 20)))
        if op == "close":
            self.proxy.stdin.close()
            try:
                return {"exit": self.proxy.wait(timeout=10)}
            except subprocess.TimeoutExpired:
                self.proxy.kill()
                return {"exit": None}
        return {"error": "unknown op"}


def main():
    client = Client(sys.argv[1])
    for line in sys.stdin:
        if not line.strip():
            continue
        result = client.run(json.loads(line))
        sys.stdout.write(json.dumps(result) + "\n")
        sys.stdout.flush()
        if "exit" in result:
            break


if __name__ == "__main__":
    main()
