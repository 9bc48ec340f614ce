#!/bin/bash
# Makes the KDBX fixtures of tst_kdbx once, with the real peers: keepassxc-cli 2.7 (Debian
# package keepassxc) and python3-pykeepass. The files are kept in the repository; run this
# again only to remake them (the tests then need their expectations checked again).
#
#   kxc31-password.kdbx  keepassxc-cli import of source.xml (KDBX 3.1, AES-KDF, AES-256,
#                        Salsa20); password
#   kxc41-edited.kdbx    the same import, then mkdir, add and rm (to the recycle bin), which
#                        makes keepassxc save KDBX 4.1 (AES-KDF, ChaCha20 inner stream)
#   kxc31-keyfile.kdbx   the same import with the key file kxc.keyx (format 2.0) only
#   kxc31-both.kdbx      password and kxc.keyx
#   kxc31-keyv1.kdbx     password and keyfile-v1.key (XML key file format 1.0)
#   kxc31-hashed.kdbx    the key file keyfile-hashed.bin (any file, hashed) only
#   kxc4-password.kdbx   source.xml with entry custom data, which makes keepassxc write KDBX 4.0
#   pykeepass31.kdbx     pykeepass: kxc31-password.kdbx opened, an entry added, saved (3.1,
#                        AES-KDF, Salsa20)
#   pykeepass4.kdbx      pykeepass create_database (KDBX 4, Argon2d 64 MiB 14 passes, AES-256)
#
# The password of every file with one is "fixture-pw".
set -euo pipefail
cd "$(dirname "$0")"
PW=fixture-pw
rm -f kxc31-*.kdbx kxc4*.kdbx pykeepass*.kdbx kxc.keyx
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%s\n%s\n' $PW $PW | keepassxc-cli import -q -p -t 100 source.xml kxc31-password.kdbx
cp kxc31-password.kdbx kxc41-edited.kdbx
printf '%s\n' $PW | keepassxc-cli mkdir -q kxc41-edited.kdbx Work/Projects
printf '%s\n%s\n' $PW 'cli-pw' | keepassxc-cli add -q -u dave --url https://example.com/cli \
    --notes 'added by keepassxc-cli' -p kxc41-edited.kdbx 'Work/Projects/CLI entry'
printf '%s\n' $PW | keepassxc-cli rm -q kxc41-edited.kdbx 'Home/Old forum'

keepassxc-cli import -q --set-key-file kxc.keyx -t 100 source.xml kxc31-keyfile.kdbx </dev/null
chmod 0644 kxc.keyx
printf '%s\n%s\n' $PW $PW | keepassxc-cli import -q -p --set-key-file kxc.keyx -t 100 source.xml kxc31-both.kdbx
printf '%s\n%s\n' $PW $PW | keepassxc-cli import -q -p --set-key-file keyfile-v1.key -t 100 source.xml kxc31-keyv1.kdbx
keepassxc-cli import -q --set-key-file keyfile-hashed.bin -t 100 source.xml kxc31-hashed.kdbx </dev/null

sed 's|<Tags>shared;Favorite</Tags>|&<CustomData><Item><Key>origin</Key><Value>fixture</Value></Item></CustomData>|' \
    source.xml >"$work/v4.xml"
printf '%s\n%s\n' $PW $PW | keepassxc-cli import -q -p -t 100 "$work/v4.xml" kxc4-password.kdbx

/usr/bin/python3 - <<'PY'
from pykeepass import PyKeePass, create_database
kp = PyKeePass('kxc31-password.kdbx', password='fixture-pw')
e = kp.add_entry(kp.root_group, 'From pykeepass', 'erin', 'py-pw', url='https://example.net', notes='n1')
e.set_custom_property('Secret answer', 'blue')
e.set_custom_property('Hint', 'colour')
kp.save('pykeepass31.kdbx')

kp = create_database('pykeepass4.kdbx', password='fixture-pw')
g = kp.add_group(kp.root_group, 'Top')
g2 = kp.add_group(g, 'Inner')
e = kp.add_entry(g2, 'Argon entry', 'frank', 'argon-pw', url='https://argon.example', tags=['t1', 't2'])
e.set_custom_property('Extra', 'visible')
e.set_custom_property('Extra secret', 'hidden-value')
kp.save()
PY
chmod 0644 *.kdbx
ls -l *.kdbx
