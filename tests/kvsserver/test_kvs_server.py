#!/usr/bin/env python3
"""The reference storage server against hostile clients: replayed and altered uploads, missing
digests, object keys that would break a listing, idle connections and too many of them."""
import base64
import email.utils
import hashlib
import hmac
import http.client
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "kvs_server.py")
KEY_ID, SECRET = "testid", "testsecret"


def sign(verb, md5, ctype, date, resource, meta=()):
    text = verb + "\n" + md5 + "\n" + ctype + "\n" + date
    canonical = "\n".join("%s:%s" % (k, v) for k, v in sorted(meta)).replace(" ", "")
    if canonical:
        text += "\n" + canonical
    text += "\n" + resource
    digest = hmac.new(SECRET.encode(), text.encode(), hashlib.sha1).digest()
    return "KVS %s:%s" % (KEY_ID, base64.b64encode(digest).decode())


def signed_put_headers(key, body, md5=None, date=None):
    md5 = base64.b64encode(hashlib.md5(body).digest()).decode() if md5 is None else md5
    date = date or email.utils.formatdate(usegmt=True)
    ctype = "application/octet-stream"
    headers = {"Date": date, "Content-Type": ctype, "Content-Length": str(len(body))}
    if md5:
        headers["Content-MD5"] = md5
    headers["Authorization"] = sign("PUT", md5, ctype, date, "/morvane/" + key)
    return headers


class ServerTest(unittest.TestCase):
    extra = []

    def setUp(self):
        self.data = tempfile.TemporaryDirectory()
        self.proc = subprocess.Popen(
            [sys.executable, SERVER, "--data", self.data.name, "--port", "0", "--credential",
             "%s:%s" % (KEY_ID, SECRET)] + self.extra,
            stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        self.assertIn("listening on", line)
        self.port = int(line.rsplit(":", 1)[1])

    def tearDown(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()
        self.data.cleanup()

    def put(self, key, body, headers):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request("PUT", "/morvane/" + key, body=body, headers=headers)
        reply = conn.getresponse()
        text = reply.read().decode()
        conn.close()
        return reply.status, text

    def get(self, key):
        date = email.utils.formatdate(usegmt=True)
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request("GET", "/morvane/" + key,
                     headers={"Date": date, "Authorization": sign("GET", "", "", date, "/morvane/" + key)})
        reply = conn.getresponse()
        body = reply.read()
        conn.close()
        return reply.status, body


class Uploads(ServerTest):
    def test_replayed_upload_is_refused_with_the_same_or_another_body(self):
        headers = signed_put_headers("vault", b"first body")
        self.assertEqual(self.put("vault", b"first body", headers)[0], 200)
        status, text = self.put("vault", b"first body", headers)
        self.assertEqual((status, "RequestReplayed" in text), (403, True))
        # Another body under the captured headers is refused as well.
        status, text = self.put("vault", b"other body", headers)
        self.assertEqual((status, "RequestReplayed" in text), (403, True))
        # A fresh signature over one body's digest does not carry another body.
        fresh = signed_put_headers("vault", b"first body", date=email.utils.formatdate(time.time() - 5, usegmt=True))
        status, text = self.put("vault", b"other body!", fresh)
        self.assertEqual(status, 400)
        self.assertIn("BadDigest", text)
        self.assertEqual(self.get("vault"), (200, b"first body"))

    def test_digest_is_required_and_checked(self):
        for name, md5 in (("missing", ""), ("garbage", "not base64!"), ("short", base64.b64encode(b"abc").decode())):
            with self.subTest(name):
                status, text = self.put("k-" + name, b"body", signed_put_headers("k-" + name, b"body", md5=md5))
                self.assertEqual(status, 400)
                self.assertIn("InvalidDigest", text)
                self.assertEqual(self.get("k-" + name)[0], 404)

    def test_control_characters_in_keys_are_refused_and_listing_stays_valid(self):
        status, text = self.put("bad%0Akey", b"x", signed_put_headers("bad\nkey", b"x"))
        self.assertEqual(status, 400)
        self.assertIn("InvalidObjectName", text)
        self.assertEqual(self.put("good", b"x", signed_put_headers("good", b"x"))[0], 200)
        date = email.utils.formatdate(usegmt=True)
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request("GET", "/morvane", headers={"Date": date, "Authorization": sign("GET", "", "", date, "/morvane")})
        listing = conn.getresponse().read().decode()
        conn.close()
        import xml.dom.minidom
        keys = [n.firstChild.data for n in xml.dom.minidom.parseString(listing).getElementsByTagName("Key")]
        self.assertEqual(keys, ["good"])


class Connections(ServerTest):
    extra = ["--idle-timeout", "1", "--max-connections", "2"]

    def test_idle_connection_is_closed_and_a_cap_answers_503(self):
        idle = [socket.create_connection(("127.0.0.1", self.port), timeout=10) for _ in range(2)]
        time.sleep(0.3)  # both accepted by workers
        third = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        self.assertTrue(third.recv(100).startswith(b"HTTP/1.1 503"))
        third.close()
        # A silent connection is closed by the server after the idle timeout.
        idle[0].settimeout(5)
        self.assertEqual(idle[0].recv(100), b"")
        for s in idle:
            s.close()
        time.sleep(0.3)
        self.assertEqual(self.get("nothing")[0], 404)  # served again once the idle ones are gone


class SlowClients(ServerTest):
    extra = ["--header-timeout", "1", "--max-per-client", "2", "--max-connections", "4"]

    def test_slow_headers_are_cut_and_one_address_cannot_take_every_worker(self):
        # Each slow client sends a header line every 0.3 s: never idle, never done.
        slow = [socket.create_connection(("127.0.0.1", self.port), timeout=10) for _ in range(2)]
        for s in slow:
            s.sendall(b"GET /morvane/x HTTP/1.1\r\n")
        time.sleep(0.2)
        third = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        self.assertTrue(third.recv(100).startswith(b"HTTP/1.1 503"))
        third.close()
        # Another address is still served while those two hold their slots.
        other = socket.create_connection(("127.0.0.1", self.port), timeout=10, source_address=("127.0.0.2", 0))
        other.sendall(b"GET /morvane/x HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertTrue(other.recv(100).startswith(b"HTTP/1.1 403"))
        other.close()
        start = time.monotonic()
        closed = [False, False]
        while not all(closed) and time.monotonic() - start < 5:
            for i, s in enumerate(slow):
                if closed[i]:
                    continue
                try:
                    s.sendall(b"X-Slow: 1\r\n")
                    s.settimeout(0.3)
                    closed[i] = s.recv(100) == b""
                except socket.timeout:
                    pass
                except OSError:
                    closed[i] = True
        elapsed = time.monotonic() - start
        self.assertTrue(all(closed), "a slow client kept its connection")
        self.assertGreater(elapsed, 0.6)
        for s in slow:
            s.close()
        time.sleep(0.2)
        self.assertEqual(self.get("nothing")[0], 404)  # this address is served again


if __name__ == "__main__":
    unittest.main()
