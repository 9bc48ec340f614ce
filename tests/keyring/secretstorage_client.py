#!/usr/bin/python3
"""A keyring client for the tests, on python3-secretstorage: runs one scenario against the
Secret Service of the session bus and prints what it saw as one JSON object."""
import json
import os
import sys

import secretstorage
from jeepney import new_method_call, DBusAddress
from secretstorage.exceptions import ItemNotFoundException, LockedException
from secretstorage.util import DBusAddressWrapper, open_session
from jeepney.wrappers import DBusErrorResponse

SERVICE = DBusAddress("/org/freedesktop/secrets", bus_name="org.freedesktop.secrets",
                      interface="org.freedesktop.Secret.Service")
COLLECTION = "/org/freedesktop/secrets/aliases/default"


def error_name(call):
    try:
        call()
        return "ok"
    except DBusErrorResponse as error:
        return error.name
    except ItemNotFoundException as error:  # the client's own name for NoSuchObject
        return error.__cause__.name


def roundtrip(conn, out):
    col = secretstorage.get_default_collection(conn)
    out["label"] = col.get_label()
    out["alias_path"] = col.collection_path
    col.create_item("Mail", {"service": "mail", "user": "bob"}, "pässword".encode(), replace=True)
    found = list(col.search_items({"service": "mail"}))
    out["found"] = len(found)
    item = found[0]
    out["item_label"] = item.get_label()
    out["attributes"] = item.get_attributes()
    out["secret"] = item.get_secret().decode()
    out["encrypted"] = bool(item.session.encrypted)
    # Storing again with replace changes the one item instead of adding another.
    col.create_item("Mail", {"service": "mail", "user": "bob"}, b"second", replace=True)
    out["after_replace"] = [i.get_secret().decode() for i in col.search_items({"service": "mail"})]
    item.set_label("Mail (work)")
    out["relabelled"] = item.get_label()
    item.delete()
    out["after_delete"] = len(list(col.search_items({"service": "mail"})))


def locked(conn, out):
    col = secretstorage.Collection(conn)
    out["locked"] = col.is_locked()
    items = list(col.get_all_items())
    out["items"] = len(items)
    try:
        items[0].get_secret()
        out["read_while_locked"] = "ok"
    except LockedException:
        out["read_while_locked"] = "locked"
    # The item's own answer while locked, without the client's own check.
    session = open_session(conn)
    item = DBusAddressWrapper(items[0].item_path, "org.freedesktop.Secret.Item", conn)
    out["get_secret_error"] = error_name(lambda: item.call("GetSecret", "o", session.object_path))
    out["dismissed"] = col.unlock()
    out["locked_after"] = col.is_locked()
    if not out["locked_after"]:
        out["secret"] = list(col.get_all_items())[0].get_secret().decode()


def read(conn, out):
    col = secretstorage.Collection(conn)
    found = list(col.search_items({"app": "access"}))
    out["found"] = len(found)
    try:
        out["secret"] = found[0].get_secret().decode()
    except DBusErrorResponse as error:
        out["error"] = error.name


def bad(conn, out):
    service = DBusAddressWrapper("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", conn)
    collection = DBusAddressWrapper(COLLECTION, "org.freedesktop.Secret.Collection", conn)
    session = open_session(conn)

    def create(secret, attributes=None, label="Bad"):
        props = {"org.freedesktop.Secret.Item.Label": ("s", label),
                 "org.freedesktop.Secret.Item.Attributes": ("a{ss}", attributes or {"bad": "1"})}
        return lambda: collection.call("CreateItem", "a{sv}(oayays)b", props, secret, False)

    from cryptography.hazmat.backends import default_backend
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    iv = os.urandom(16)
    # Sixteen bytes ending in a zero: no valid PKCS#7 padding.
    encryptor = Cipher(algorithms.AES(session.aes_key), modes.CBC(iv), default_backend()).encryptor()
    bad_padding = encryptor.update(b"x" * 15 + b"\x00") + encryptor.finalize()
    good = secretstorage.util.format_secret(session, b"fine", "text/plain")
    out["bad_padding"] = error_name(create((session.object_path, iv, bad_padding, "text/plain")))
    out["short_iv"] = error_name(create((session.object_path, iv[:8], bad_padding, "text/plain")))
    out["unknown_session"] = error_name(
        create(("/org/freedesktop/secrets/session/999999", good[1], good[2], "text/plain")))
    out["too_many_attributes"] = error_name(create(good, {"a%d" % i: "v" for i in range(1001)}))
    plain = open_session_plain(conn)
    out["too_large_secret"] = error_name(
        create((plain, b"", b"s" * (1024 * 1024 + 1), "text/plain")))
    out["wrong_item_path"] = error_name(lambda: DBusAddressWrapper(
        "/org/freedesktop/secrets/collection/morvane/999999", "org.freedesktop.Secret.Item", conn)
        .call("GetSecret", "o", session.object_path))
    out["wrong_collection_path"] = error_name(lambda: DBusAddressWrapper(
        "/org/freedesktop/secrets/collection/nothere", "org.freedesktop.Secret.Collection", conn)
        .call("SearchItems", "a{ss}", {}))
    out["unknown_algorithm"] = error_name(lambda: service.call("OpenSession", "sv", "rot13", ("s", "")))
    out["bad_public_key"] = error_name(lambda: service.call(
        "OpenSession", "sv", "dh-ietf1024-sha256-aes128-cbc-pkcs7", ("ay", b"\x01")))
    out["read_alias_other"] = service.call("ReadAlias", "s", "nosuch")[0]
    out["fits"] = error_name(create(good, {"a%d" % i: "v" for i in range(1000)}, "Fits"))


def open_session_plain(conn):
    service = DBusAddressWrapper("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", conn)
    return service.call("OpenSession", "sv", "plain", ("s", ""))[1]


def vanish(conn, out):
    # Asks to store an item and goes away before the user answers.
    session = open_session_plain(conn)
    props = {"org.freedesktop.Secret.Item.Label": ("s", "Vanished"),
             "org.freedesktop.Secret.Item.Attributes": ("a{ss}", {"app": "vanish"})}
    msg = new_method_call(DBusAddress(COLLECTION, bus_name="org.freedesktop.secrets",
                                      interface="org.freedesktop.Secret.Collection"),
                          "CreateItem", "a{sv}(oayays)b", (props, (session, b"", b"gone", "text/plain"), False))
    conn.send(msg)
    sys.stdout.write(json.dumps({"sent": True}) + "\n")
    sys.stdout.flush()
    sys.stdin.readline()  # the test closes our input once the question shows
    os._exit(0)


def main():
    conn = secretstorage.dbus_init()
    out = {}
    {"roundtrip": roundtrip, "locked": locked, "read": read, "bad": bad, "vanish": vanish}[sys.argv[1]](conn, out)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
