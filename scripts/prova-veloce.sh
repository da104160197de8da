#!/usr/bin/env bash
# The inner loop: build and run the tests in build/ (RelWithDebInfo, warnings as errors), no
# package installation and no sanitizer build. Arguments go to ctest (e.g. -R Finestra).
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DZEFA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600 "$@"
