#!/usr/bin/env bash
# Installs every Debian 12 package that building and testing need. Safe to run again:
# apt-get runs only when something is missing.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config clang-format git
    # Qt 6
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools
    qt6-l10n-tools qt6-translations-l10n libgl-dev
    # the SVG image plugin (Debian 12 ships it in the library package)
    libqt6svg6
    # libraries
    libssl-dev libxerces-c-dev libxml-security-c-dev libzip-dev libpacparser-dev libsqlite3-dev
    libfontconfig-dev
    # test tools: sqlite3 for schema checks, xmlsec1 and xsec-checksig for an independent signer
    # and checker, openssl for the test PKI, tinyproxy as a real HTTP proxy, setpriv for runs
    # without root's privileges
    sqlite3 xmlsec1 xml-security-c-utils openssl tinyproxy util-linux zip unzip python3
    # a German locale with the C library's own German texts, so tests can show that developer
    # texts stay English whatever the user's locale
    locales libc-l10n
    # gio opens the Safari extension's redirect URL through the desktop's scheme handler;
    # update-desktop-database registers the launcher's handler with the desktop
    libglib2.0-bin desktop-file-utils
    # systemd-analyze checks the update-check schedule's user units
    systemd
    # a virtual X server for screenshots and runs that need a real window system, and ImageMagick to
    # capture its screen
    xvfb xauth imagemagick
    # key presses into the launcher's windows under Xvfb (end-to-end runs of kavlo2)
    xdotool
    # strace counts the disk syncs of the lock database (tests) and of a launch (benchmark)
    strace
    # the system's certificate authorities, which HTTPS trusts beside a test build's own root
    ca-certificates
    # benchmarks (curl, sha256sum and bsdtar are the pipeline an install is compared with; time reports the
    # peak memory of each child)
    libbenchmark-dev curl libarchive-tools time
    # the browser road test runs headless Chromium with a test extension
    chromium
    # fuzz targets (clang with its sanitizer and libFuzzer runtimes)
    clang-14 libclang-rt-14-dev
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The German locale itself (the tests' non-English locale).
if ! locale -a 2>/dev/null | grep -qx 'de_DE\.utf8'; then
    $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -qx 'de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen
fi
echo "setup: all packages present"
