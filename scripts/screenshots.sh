#!/usr/bin/env bash
# Retakes the README's picture of the result page from the real window on a virtual X server
# (Xvfb, started by xvfb-run with an xauth cookie): tst_ledger_workbench enters the first receipt
# of the README's walk-through and saves the window to the path in LEDGER_SCREENSHOT.
# Usage: scripts/screenshots.sh [SCALE]   e.g. 2 for a picture at QT_SCALE_FACTOR=2
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tst_ledger_workbench
scale=${1:-1}
picture=$PWD/docs/ledger-result.png
[ "$scale" = 1 ] || picture=$PWD/build/ledger-result@${scale}x.png
xvfb-run --auto-servernum --server-args="-screen 0 1600x1200x24" \
    env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" LEDGER_SCREENSHOT="$picture" \
    build/tests/tst_ledger_workbench
echo "screenshots: $picture"
