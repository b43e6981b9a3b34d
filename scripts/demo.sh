#!/usr/bin/env bash
# The launcher's main job on a demo: a small product, signed with the test certificates, served from this
# machine over HTTPS and launched by kavlo2 (offer, progress, the demo application's output). Takes the build
# folder (default build, as scripts/build.sh makes it; its kavlo2 must trust the test root for HTTPS).
#
# On a desktop the offer is yours to answer. Without a display the first run answers it under xvfb-run (with
# "remember" ticked); later runs of the installed demo go through on the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
kavlo2="$build/Kavlo 2.app/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2"
server="$build/tests/helpers/helper_demoserver"
app="$build/tests/helpers/helper_demoapp"
port="${KAVLO_DEMO_PORT:-47443}"
for f in "$kavlo2" "$server" "$app"; do
    [ -x "$f" ] || { echo "demo: $f is missing; build first (bash scripts/build.sh)" >&2; exit 1; }
done

work="$(mktemp -d)"
cleanup() {
    exec 3>&- 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/in"
# The server runs until its standard input ends: this script holds the pipe open on descriptor 3.
"$server" "$app" "$port" <"$work/in" >"$work/url" &
exec 3>"$work/in"
for _ in $(seq 100); do
    [ -s "$work/url" ] && break
    sleep 0.1
done
url="$(head -n 1 "$work/url")"
[ -n "$url" ] || { echo "demo: the demo server did not start" >&2; exit 1; }
echo "demo: serving the demo product at $url"

config="$HOME/.orvena/kavlo2"
remembered=""
if [ -d "$config/products/sk.orvena.demo" ] && command -v sqlite3 >/dev/null; then
    remembered="$(sqlite3 "$config/database.sqlite" \
        "SELECT confirmation FROM product_settings2 WHERE product_id = 'sk.orvena.demo'" 2>/dev/null || true)"
fi

status=0
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: kavlo2 $url -- \"from the demo\""
    "$kavlo2" "$url" -- "from the demo" || status=$?
elif [ -n "$remembered" ] && [ "$remembered" != 0 ]; then
    echo "demo: installed and remembered: running on the offscreen platform"
    QT_QPA_PLATFORM=offscreen "$kavlo2" "$url" -- "from the demo" || status=$?
elif command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
    echo "demo: no display: answering the offer under xvfb-run (install and run, remember the choice)"
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        QT_QPA_PLATFORM=xcb "$1" "$2" -- "from the demo" &
        pid=$!
        # The offer is the window of at least 700 pixels named "Kavlo 2"; Tab, Tab, Space tick "remember",
        # Return takes the default answer (install and run).
        for _ in $(seq 300); do
            for w in $(xdotool search --onlyvisible --name "^Kavlo 2$" 2>/dev/null); do
                width=$(xdotool getwindowgeometry --shell "$w" | sed -n "s/^WIDTH=//p")
                if [ "${width:-0}" -ge 700 ]; then
                    xdotool windowfocus --sync "$w" key Tab Tab space Return
                    wait "$pid"
                    exit $?
                fi
            done
            kill -0 "$pid" 2>/dev/null || { wait "$pid"; exit $?; }
            sleep 0.1
        done
        kill "$pid"
        exit 1' demo "$kavlo2" "$url" || status=$?
else
    echo "demo: the first run shows the launch offer and needs a display (or xvfb-run and xdotool: bash scripts/setup.sh)" >&2
    exit 1
fi
echo "demo: kavlo2 exited with $status"
exit "$status"
