#!/usr/bin/env bash
# Installs the Debian 12 packages Morvane needs to build, run and test. Run as root.
# Packages that are already installed are left alone.
set -euo pipefail
packages=(
    build-essential cmake pkg-config
    qtbase5-dev qtbase5-dev-tools libqt5webkit5-dev libqt5svg5
    liblz4-dev libsqlcipher-dev libargon2-dev libargon2-1
    python3 python3-lz4 python3-boto3 ca-certificates
    ceph-mon ceph-osd radosgw curl openssl
    libzxcvbn-dev libzxcvbn0
    qttranslations5-l10n
    xvfb xauth
    x11-utils x11-apps imagemagick desktop-file-utils appstream dpkg-dev
    wamerican fonts-wqy-microhei
    dbus-daemon
    libsodium-dev libssl-dev zlib1g-dev libgcrypt20-dev libzbar-dev qrencode diceware
    oathtool python3-pyotp keepassxc python3-pykeepass python3-nacl
    libsecret-tools python3-secretstorage dbus at-spi2-core python3-pyatspi
    clang libfuzzer-14-dev libclang-rt-14-dev clang-format nodejs ccache
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page checks (eslint, html-validate) at the versions pinned by tools/lint/package-lock.json,
# into tools/lint/node_modules. Debian's nodejs comes without npm; NodeSource's brings its own.
if ! command -v npm >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi
lint="$(cd "$(dirname "$0")/../tools/lint" && pwd)"
if ! cmp -s "$lint/package-lock.json" "$lint/node_modules/.installed-lock.json"; then
    (cd "$lint" && npm ci --no-audit --no-fund --loglevel=error &&
        cp package-lock.json node_modules/.installed-lock.json)
fi
