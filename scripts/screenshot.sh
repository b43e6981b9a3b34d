#!/usr/bin/env bash
# Renders the widget kit's sample form, every dialog and the pages of the installer and settings windows
# under Xvfb into docs/: widget-kit.png, dialog-*.png, launch-*.png, update-*.png, installer-*.png and settings-*.png
# (the growing windows also on a 1366 x 768 screen).
# Takes the build folder (default build-asan, as scripts/test.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-asan}"
cmake --build "$build" --target helper_sampleform helper_dialogshots helper_installershots helper_settingsshots helper_updateshots helper_screenfit
export ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1600x1200x24" "$build/tests/helpers/helper_sampleform" docs/widget-kit.png
echo "written: docs/widget-kit.png"
xvfb-run -a -s "-screen 0 1600x1200x24" "$build/tests/helpers/helper_dialogshots" docs
xvfb-run -a -s "-screen 0 1600x1200x24" "$build/tests/helpers/helper_installershots" docs
xvfb-run -a -s "-screen 0 1600x1200x24" "$build/tests/helpers/helper_updateshots" docs
xvfb-run -a -s "-screen 0 1600x1200x24" "$build/Kavlo 2.app/Contents/Applications/kavlo2.app/Contents/MacOS/helper_settingsshots" docs
# The windows that grow with their content, on a small screen.
xvfb-run -a -s "-screen 0 1366x768x24" "$build/tests/helpers/helper_screenfit" docs
