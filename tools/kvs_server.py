#!/usr/bin/env python3
"""Reference server of the KVS object-storage dialect (Python 3 standard library only).

It keeps objects with their "x-kvs-" user metadata in a data folder and answers:

  PUT  /<bucket>/<key>   store the body (written to a temporary file, then renamed)
  GET  /<bucket>/<key>   the body and its metadata headers
  HEAD /<bucket>/<key>   the metadata headers only
  GET  /                 the bucket listing (ListAllMyBucketsResult)
  GET  /<bucket>[/]      the object listing (ListBucketResult; prefix, marker, max-keys,
                         delimiter query parameters)

Every request must carry a Date header within 15 minutes of the server's clock and an
Authorization header "KVS <key id>:<signature>", where the signature is the Base64
HMAC-SHA1 under the key secret of:

  verb "\\n" Content-Md5 "\\n" Content-Type
  then "\\n" + each of Date, the canonical "x-kvs-" headers, the resource that is not empty

The canonical headers are the received headers whose name begins with "x-kvs-" (any case),
taken by their names as received, sorted by code point, written "name:value", joined with
"\\n", with every space removed. The resource is the request path, percent-decoded, without
the query. Failures answer with the service's XML error document.

Both endpoint kinds can be served at once: each bucket is reachable on every listening port,
so the domestic host and the foreign host may name the same port, or --port may be given
twice to listen on two ports.

Run "python3 tools/kvs_server.py --help" for the options. The server prints one line
"KVS server listening on HOST:PORT" per port once it accepts connections.
"""

import argparse
import base64
import configparser
import datetime
import email.utils
import hashlib
import hmac
import json
import os
import re
import socket
import struct
import sys
import tempfile
import threading
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit
from xml.sax.saxutils import escape

DEFAULT_BUCKETS = ("morvane", "morvane-hk")
DATE_WINDOW_SECONDS = 15 * 60
OBJECT_MAGIC = b"KVSOBJ2\n"
CHUNK = 1 << 20
BUCKET_NAME = re.compile(r"^[a-z0-9][a-z0-9.-]{1,62}$")
# Object keys with control characters cannot appear in an XML listing; they are refused.
CONTROL_CHARACTER = re.compile(r"[\x00-\x1f\x7f]")
IDLE_TIMEOUT_SECONDS = 30
# From a request's first byte to the end of its headers; a client that sends a header line now
# and then is closed at this point instead of holding a worker for good.
HEADER_TIMEOUT_SECONDS = 10
MAX_CONNECTIONS = 64
# Connections from one client address served at once: one address alone cannot take every worker.
MAX_PER_CLIENT = 16


# ----------------------------------------------------------------------------------------
# Object store. One file per object, named after the SHA-256 of its key so that no key can
# reach outside the bucket folder: magic, the body, a JSON record (key, user metadata, time
# stamp, size, MD5) and the record's length as 4 bytes big-endian. The body is streamed into a
# temporary file once, the record appended, and the file renamed into place.


def object_path(data_dir, bucket, key):
    name = hashlib.sha256(key.encode("utf-8")).hexdigest()
    return os.path.join(data_dir, bucket, name + ".obj")


def read_record_from(handle):
    """(record, size of the body) from an open object file, or (None, 0). The handle is left
    at the start of the body."""
    try:
        end = os.fstat(handle.fileno()).st_size
        if end < len(OBJECT_MAGIC) + 4 or handle.read(len(OBJECT_MAGIC)) != OBJECT_MAGIC:
            return None, 0
        handle.seek(end - 4)
        (length,) = struct.unpack(">I", handle.read(4))
        body_size = end - 4 - length - len(OBJECT_MAGIC)
        if body_size < 0:
            return None, 0
        handle.seek(end - 4 - length)
        record = json.loads(handle.read(length).decode("utf-8"))
        handle.seek(len(OBJECT_MAGIC))
        return record, body_size
    except (OSError, ValueError, struct.error):
        return None, 0


def read_object_record(path):
    """(record, size of the body) of a stored object, or (None, 0)."""
    try:
        with open(path, "rb") as f:
            return read_record_from(f)
    except OSError:
        return None, 0


def read_object_body(data_dir, bucket, key):
    """The stored body bytes of an object, or None (used by tests and for inspection)."""
    try:
        with open(object_path(data_dir, bucket, key), "rb") as handle:
            record, size = read_record_from(handle)
            return None if record is None else handle.read(size)
    except OSError:
        return None


def list_objects(data_dir, bucket):
    folder = os.path.join(data_dir, bucket)
    records = []
    try:
        names = os.listdir(folder)
    except OSError:
        return records
    for name in names:
        if name.endswith(".obj"):
            record, _ = read_object_record(os.path.join(folder, name))
            if record is not None:
                records.append(record)
    records.sort(key=lambda r: r["key"])
    return records


# ----------------------------------------------------------------------------------------
# Signing, computed from the received request alone.


def canonical_kvs_headers(headers):
    entries = sorted((name, value) for name, value in headers.items() if name.lower().startswith("x-kvs-"))
    text = "\n".join("%s:%s" % (name, value) for name, value in entries)
    return text.replace(" ", "")


def string_to_sign(verb, headers, resource):
    text = verb + "\n" + (headers.get("Content-Md5") or "") + "\n" + (headers.get("Content-Type") or "")
    for part in (headers.get("Date") or "", canonical_kvs_headers(headers), resource):
        if part:
            text += "\n" + part
    return text


def signature(secret, text):
    digest = hmac.new(secret.encode("utf-8"), text.encode("utf-8"), hashlib.sha1).digest()
    return base64.b64encode(digest).decode("ascii")


def http_date(timestamp):
    return email.utils.formatdate(timestamp, usegmt=True)


def iso_time(timestamp):
    return datetime.datetime.fromtimestamp(timestamp, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")


# ----------------------------------------------------------------------------------------


class KVSHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KVSReference/1.0"
    # A connection that sends nothing for this long is closed, so idle clients cannot hold
    # every worker.
    timeout = IDLE_TIMEOUT_SECONDS

    def setup(self):
        super().setup()
        # Headers and body go out in separate writes; without this, Nagle's algorithm holds the
        # body back until the client's delayed acknowledgement of the headers (about 40 ms).
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def handle_one_request(self):
        # The idle timeout covers the wait for a request; its headers then have a deadline.
        try:
            if not self.rfile.peek(1):
                self.close_connection = True
                return
        except (socket.timeout, OSError):
            self.close_connection = True
            return
        self.headers_complete = False
        deadline = threading.Timer(self.server.header_timeout, self.headers_too_slow)
        deadline.daemon = True
        deadline.start()
        try:
            super().handle_one_request()
        finally:
            deadline.cancel()

    def parse_request(self):
        parsed = super().parse_request()
        self.headers_complete = True
        return parsed

    def headers_too_slow(self):
        if self.headers_complete:
            return
        self.log_message("headers not complete within %s s, connection closed", self.server.header_timeout)
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    # -- helpers ------------------------------------------------------------------------

    def log_message(self, fmt, *args):
        if self.server.verbose:
            # Time and client port: which connection carried what, and when.
            now = datetime.datetime.now().strftime("%H:%M:%S.%f")
            sys.stderr.write("%s %s:%s - %s\n" % (now, self.address_string(), self.client_address[1], fmt % args))

    def send_headers_only(self, status, headers, length):
        self.send_response(status)
        self.send_header("x-kvs-request-id", self.request_id)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def send_error_document(self, status, code, message):
        body = (
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            "<Error>\n  <Code>%s</Code>\n  <Message>%s</Message>\n  <RequestId>%s</RequestId>\n"
            "  <HostId>%s</HostId>\n</Error>\n"
            % (escape(code), escape(message), self.request_id, escape(self.headers.get("Host") or ""))
        ).encode("utf-8")
        self.send_headers_only(status, [("Content-Type", "application/xml")], len(body))
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_xml(self, text):
        body = text.encode("utf-8")
        self.send_headers_only(200, [("Content-Type", "application/xml")], len(body))
        self.wfile.write(body)

    def discard_body(self):
        """Reads and drops a request body we refuse, so the connection stays usable."""
        length = self.content_length()
        if length is None or length > self.server.max_body:
            self.close_connection = True
            return
        while length > 0:
            chunk = self.rfile.read(min(CHUNK, length))
            if not chunk:
                break
            length -= len(chunk)

    def content_length(self):
        text = self.headers.get("Content-Length")
        if text is None:
            return None
        try:
            value = int(text)
        except ValueError:
            return None
        return value if value >= 0 else None

    def authorize(self, resource):
        """True when the request is signed with a known credential and a fresh date;
        otherwise the error reply has been sent."""
        date_text = self.headers.get("Date")
        try:
            when = email.utils.parsedate_to_datetime(date_text) if date_text else None
        except (TypeError, ValueError):
            when = None
        if when is None or when.tzinfo is None:
            self.send_error_document(403, "AccessDenied", "The Date header is missing or not valid.")
            return False
        skew = abs((datetime.datetime.now(datetime.timezone.utc) - when).total_seconds())
        if skew > DATE_WINDOW_SECONDS:
            self.send_error_document(403, "RequestTimeTooSkewed", "The difference between the request time and the server's time is too large.")
            return False
        match = re.fullmatch(r"KVS ([^:\s]+):(\S+)", self.headers.get("Authorization") or "")
        if not match:
            self.send_error_document(403, "AccessDenied", "The Authorization header is missing or not valid.")
            return False
        secret = self.server.credentials.get(match.group(1))
        if secret is None:
            self.send_error_document(403, "InvalidAccessKeyId", "The access key ID does not exist.")
            return False
        expected = signature(secret, string_to_sign(self.command, self.headers, resource))
        if not hmac.compare_digest(expected, match.group(2)):
            self.send_error_document(403, "SignatureDoesNotMatch", "The request signature we calculated does not match the signature you provided.")
            return False
        if self.command == "PUT" and not self.server.remember_signature(match.group(2)):
            # An upload's signature covers its date and body digest: the same one again within
            # the date window can only be a replay.
            self.send_error_document(403, "RequestReplayed", "This signed request was already used.")
            return False
        return True

    def route(self):
        """(bucket, key, query, resource) of the request path; key None for a bucket."""
        parts = urlsplit(self.path)
        resource = unquote(parts.path)
        query = parse_qs(parts.query, keep_blank_values=True)
        rest = resource[1:] if resource.startswith("/") else resource
        if not rest:
            return None, None, query, resource
        bucket, _, key = rest.partition("/")
        return bucket, (key if key else None), query, resource

    # -- verbs --------------------------------------------------------------------------

    def handle_any(self):
        self.request_id = uuid.uuid4().hex.upper()
        bucket, key, query, resource = self.route()
        if not self.authorize(resource):
            if self.command == "PUT":
                self.discard_body()
            return
        if bucket is None:
            if self.command != "GET":
                return self.send_error_document(405, "MethodNotAllowed", "The method is not allowed on this resource.")
            return self.send_xml(self.bucket_listing())
        if bucket not in self.server.buckets:
            if self.command == "PUT":
                self.discard_body()
            return self.send_error_document(404, "NoSuchBucket", "The specified bucket does not exist.")
        if key is None:
            if self.command != "GET":
                if self.command == "PUT":
                    self.discard_body()
                return self.send_error_document(405, "MethodNotAllowed", "The method is not allowed on this resource.")
            return self.send_xml(self.object_listing(bucket, query))
        if self.command == "PUT":
            return self.put_object(bucket, key)
        return self.get_object(bucket, key, with_body=(self.command == "GET"))

    do_GET = do_HEAD = do_PUT = handle_any

    def put_object(self, bucket, key):
        length = self.content_length()
        if length is None:
            self.close_connection = True
            return self.send_error_document(411, "MissingContentLength", "You must provide the Content-Length HTTP header.")
        if length > self.server.max_body:
            self.close_connection = True
            return self.send_error_document(400, "EntityTooLarge", "Your proposed upload exceeds the maximum allowed size.")
        if CONTROL_CHARACTER.search(key):
            self.discard_body()
            return self.send_error_document(400, "InvalidObjectName", "Object keys may not contain control characters.")
        try:
            expected_md5 = base64.b64decode(self.headers.get("Content-Md5") or "", validate=True)
        except ValueError:
            expected_md5 = b""
        if len(expected_md5) != 16:
            self.discard_body()
            return self.send_error_document(400, "InvalidDigest", "The Content-MD5 you specified is missing or not valid.")
        user_meta = {name: value for name, value in self.headers.items() if name.lower().startswith("x-kvs-meta-")}
        folder = os.path.join(self.server.data_dir, bucket)
        os.makedirs(folder, exist_ok=True)
        md5 = hashlib.md5()
        fd, temp_path = tempfile.mkstemp(dir=folder, suffix=".part")
        try:
            with os.fdopen(fd, "wb") as out:
                out.write(OBJECT_MAGIC)
                remaining = length
                while remaining > 0:
                    chunk = self.rfile.read(min(CHUNK, remaining))
                    if not chunk:
                        break
                    md5.update(chunk)
                    out.write(chunk)
                    remaining -= len(chunk)
                if remaining > 0:
                    self.close_connection = True
                    raise ConnectionError("request body shorter than its Content-Length")
                if md5.digest() != expected_md5:
                    raise ValueError("body does not match its Content-MD5")
                record = {"key": key, "meta": user_meta, "time": datetime.datetime.now().timestamp(),
                          "size": length, "md5": md5.hexdigest()}
                header = json.dumps(record).encode("utf-8")
                out.write(header + struct.pack(">I", len(header)))
                out.flush()
                os.fsync(out.fileno())
            with self.server.lock:
                os.replace(temp_path, object_path(self.server.data_dir, bucket, key))
        except (OSError, ConnectionError, ValueError) as error:
            try:
                os.unlink(temp_path)
            except OSError:
                pass
            if isinstance(error, ValueError):
                return self.send_error_document(400, "BadDigest", "The Content-MD5 you specified did not match what we received.")
            if not self.close_connection:
                self.send_error_document(500, "InternalError", "The object could not be stored.")
            return
        self.send_headers_only(200, [("ETag", '"%s"' % record["md5"].upper())], 0)

    def get_object(self, bucket, key, with_body):
        path = object_path(self.server.data_dir, bucket, key)
        # The handle is opened under the lock that guards renames, so record and body come
        # from the same version even if a new one is stored meanwhile.
        with self.server.lock:
            try:
                handle = open(path, "rb")
            except OSError:
                handle = None
        if handle is None:
            return self.send_error_document(404, "NoSuchKey", "The specified key does not exist.")
        with handle:
            record, size = read_record_from(handle)
            if record is None:
                return self.send_error_document(404, "NoSuchKey", "The specified key does not exist.")
            headers = [
                ("Content-Type", "application/octet-stream"),
                ("ETag", '"%s"' % record["md5"].upper()),
                ("Last-Modified", http_date(record["time"])),
            ]
            headers.extend(sorted(record["meta"].items()))
            self.send_headers_only(200, headers, size)
            while with_body and size > 0:
                chunk = handle.read(min(CHUNK, size))
                if not chunk:
                    break
                self.wfile.write(chunk)
                size -= len(chunk)

    # -- listings -----------------------------------------------------------------------

    def owner_xml(self):
        return "<Owner><ID>%s</ID><DisplayName>%s</DisplayName></Owner>" % (
            escape(self.server.owner_id), escape(self.server.owner_name))

    def bucket_listing(self):
        items = []
        for name in sorted(self.server.buckets):
            folder = os.path.join(self.server.data_dir, name)
            created = os.stat(folder).st_ctime if os.path.isdir(folder) else self.server.started
            items.append("<Bucket><Name>%s</Name><CreationDate>%s</CreationDate><Location>%s</Location></Bucket>"
                         % (escape(name), iso_time(created), escape(self.server.location)))
        return ('<?xml version="1.0" encoding="UTF-8"?>\n<ListAllMyBucketsResult>'
                "<Prefix></Prefix><Marker></Marker><MaxKeys>1000</MaxKeys><IsTruncated>false</IsTruncated>"
                "%s<Buckets>%s</Buckets></ListAllMyBucketsResult>\n" % (self.owner_xml(), "".join(items)))

    def object_listing(self, bucket, query):
        def param(name):
            values = query.get(name)
            return values[0] if values else ""

        prefix, marker, delimiter = param("prefix"), param("marker"), param("delimiter")
        try:
            max_keys = max(0, min(1000, int(param("max-keys") or "1000")))
        except ValueError:
            max_keys = 1000
        contents, prefixes, truncated, last = [], [], False, ""
        for record in list_objects(self.server.data_dir, bucket):
            key = record["key"]
            if CONTROL_CHARACTER.search(key):
                continue
            if not key.startswith(prefix) or (marker and key <= marker):
                continue
            if delimiter:
                cut = key.find(delimiter, len(prefix))
                if cut >= 0:
                    common = key[: cut + len(delimiter)]
                    if common not in prefixes:
                        if len(contents) + len(prefixes) >= max_keys:
                            truncated = True
                            break
                        prefixes.append(common)
                        last = key
                    continue
            if len(contents) + len(prefixes) >= max_keys:
                truncated = True
                break
            contents.append(record)
            last = key
        parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<ListBucketResult>',
                 "<Name>%s</Name><Prefix>%s</Prefix><Marker>%s</Marker><MaxKeys>%d</MaxKeys>"
                 % (escape(bucket), escape(prefix), escape(marker), max_keys)]
        if delimiter:
            parts.append("<Delimiter>%s</Delimiter>" % escape(delimiter))
        parts.append("<IsTruncated>%s</IsTruncated>" % ("true" if truncated else "false"))
        if truncated:
            parts.append("<NextMarker>%s</NextMarker>" % escape(last))
        for record in contents:
            parts.append("<Contents><Key>%s</Key><LastModified>%s</LastModified><ETag>\"%s\"</ETag>"
                         "<Type>Normal</Type><Size>%d</Size><StorageClass>Standard</StorageClass>%s</Contents>"
                         % (escape(record["key"]), iso_time(record["time"]), record["md5"].upper(),
                            record["size"], self.owner_xml()))
        for common in prefixes:
            parts.append("<CommonPrefixes><Prefix>%s</Prefix></CommonPrefixes>" % escape(common))
        parts.append("</ListBucketResult>\n")
        return "".join(parts)


class KVSServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    max_connections = MAX_CONNECTIONS
    max_per_client = MAX_PER_CLIENT
    header_timeout = HEADER_TIMEOUT_SECONDS

    def server_activate(self):
        super().server_activate()
        self.active = 0
        self.active_by_client = {}
        self.active_lock = threading.Lock()
        self.seen_signatures = {}

    def remember_signature(self, text):
        """False when text was seen within the date window; remembers it otherwise."""
        now = datetime.datetime.now().timestamp()
        with self.lock:
            for old in [s for s, when in self.seen_signatures.items() if now - when > 2 * DATE_WINDOW_SECONDS]:
                del self.seen_signatures[old]
            if text in self.seen_signatures:
                return False
            self.seen_signatures[text] = now
            return True

    def process_request(self, request, client_address):
        client = client_address[0]
        with self.active_lock:
            mine = self.active_by_client.get(client, 0)
            busy = self.active >= self.max_connections or mine >= self.max_per_client
            if not busy:
                self.active += 1
                self.active_by_client[client] = mine + 1
        if busy:
            # Above either cap a connection gets an immediate 503 instead of a worker.
            try:
                request.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            except OSError:
                pass
            self.shutdown_request(request)
            return
        super().process_request(request, client_address)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            client = client_address[0]
            with self.active_lock:
                self.active -= 1
                left = self.active_by_client.get(client, 1) - 1
                if left > 0:
                    self.active_by_client[client] = left
                else:
                    self.active_by_client.pop(client, None)


# ----------------------------------------------------------------------------------------


def load_deploy_credentials(path):
    """Credential pairs from the [deploy] section of a morvane.ini style file."""
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    if not parser.read(path, encoding="utf-8"):
        raise SystemExit("cannot read %s" % path)
    section = parser["deploy"] if parser.has_section("deploy") else {}
    pairs = {}
    for kind in ("Domestic", "Foreign"):
        key_id = section.get("Storage%sKeyId" % kind, "").strip().strip('"')
        secret = section.get("Storage%sKeySecret" % kind, "").strip().strip('"')
        if key_id and secret:
            pairs[key_id] = secret
    return pairs


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Reference server of the KVS object-storage dialect.")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default: loopback only)")
    parser.add_argument("--port", type=int, action="append",
                        help="port to listen on; 0 picks a free one; may be given twice (default 8090)")
    parser.add_argument("--data", required=True, help="folder that keeps the buckets and objects")
    parser.add_argument("--deploy", help="take the credential pairs from the [deploy] section of this ini file")
    parser.add_argument("--credential", action="append", default=[], metavar="ID:SECRET",
                        help="an accepted credential pair; may be repeated")
    parser.add_argument("--bucket", action="append", metavar="NAME",
                        help="a served bucket; may be repeated (default: morvane and morvane-hk)")
    parser.add_argument("--max-body", type=int, default=256 * 1024 * 1024,
                        help="largest accepted upload in bytes (default 256 MiB)")
    parser.add_argument("--max-connections", type=int, default=MAX_CONNECTIONS,
                        help="connections served at once; more get 503 (default %d)" % MAX_CONNECTIONS)
    parser.add_argument("--max-per-client", type=int, default=MAX_PER_CLIENT,
                        help="connections from one client address served at once; more get 503 (default %d)"
                        % MAX_PER_CLIENT)
    parser.add_argument("--header-timeout", type=float, default=HEADER_TIMEOUT_SECONDS,
                        help="seconds from a request's first byte to the end of its headers (default %d)"
                        % HEADER_TIMEOUT_SECONDS)
    parser.add_argument("--idle-timeout", type=float, default=IDLE_TIMEOUT_SECONDS,
                        help="seconds a connection may stay silent before it is closed (default %d)" % IDLE_TIMEOUT_SECONDS)
    parser.add_argument("--verbose", action="store_true", help="log every request to standard error")
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_arguments(argv)
    credentials = {}
    if args.deploy:
        credentials.update(load_deploy_credentials(args.deploy))
    for item in args.credential:
        key_id, sep, secret = item.partition(":")
        if not sep or not key_id or not secret:
            raise SystemExit("--credential needs ID:SECRET")
        credentials[key_id] = secret
    if not credentials:
        raise SystemExit("no credential pairs: give --deploy FILE or --credential ID:SECRET")
    buckets = set(args.bucket or DEFAULT_BUCKETS)
    for name in buckets:
        if not BUCKET_NAME.match(name):
            raise SystemExit("not a valid bucket name: %s" % name)
    data_dir = os.path.abspath(args.data)
    for name in buckets:
        os.makedirs(os.path.join(data_dir, name), exist_ok=True)

    KVSHandler.timeout = args.idle_timeout
    lock = threading.Lock()
    seen_signatures = {}  # shared by every port, like the buckets they serve
    started = datetime.datetime.now().timestamp()
    servers = []
    for port in args.port or [8090]:
        server = KVSServer((args.host, port), KVSHandler)
        server.credentials = credentials
        server.buckets = buckets
        server.data_dir = data_dir
        server.max_body = args.max_body
        server.max_connections = args.max_connections
        server.max_per_client = min(args.max_per_client, args.max_connections)
        server.header_timeout = args.header_timeout
        server.verbose = args.verbose
        server.lock = lock
        server.seen_signatures = seen_signatures
        server.started = started
        server.owner_id = "morvane-reference"
        server.owner_name = "Morvane reference server"
        server.location = "local"
        servers.append(server)
    for server in servers:
        host, port = server.server_address[:2]
        print("KVS server listening on %s:%d" % (host, port), flush=True)
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers[1:]]
    for thread in threads:
        thread.start()
    try:
        servers[0].serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        for server in servers:
            server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
