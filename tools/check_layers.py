#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher folder.

The folders stack as common/crypto/sqldriver < vault/kvs < sync < webhost < pages/browser/keyring < shell/cli/proxy, with
tests above them all: a file may include headers of its own folder, of its level and of lower
levels, never of a higher one. Usage: check_layers.py [SOURCE_ROOT]
"""
import pathlib
import re
import sys

LEVELS = {
    "common": 0, "crypto": 0, "sqldriver": 0,
    "vault": 1, "kvs": 1,
    "sync": 2,
    "webhost": 3,
    "browser": 4,
    "pages": 4,
    "keyring": 4,
    "shell": 5,
    "cli": 5,
    "proxy": 5,
    "tests": 6,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"')


def violations(root):
    for folder, level in LEVELS.items():
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".cpp", ".h", ".hpp", ".cc") or not path.is_file():
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                if LEVELS.get(target, -1) > level:
                    yield f"{path.relative_to(root)}:{number}: {folder}/ includes {target}/: {line.strip()}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = list(violations(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) reach up the folder order "
              "common/crypto/sqldriver < vault/kvs < sync < webhost < pages/browser/keyring < shell/cli/proxy < tests")
        return 1
    print("include order: every include goes down or sideways")
    return 0


if __name__ == "__main__":
    sys.exit(main())
