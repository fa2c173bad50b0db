#!/usr/bin/env bash
# Installs what is needed, builds and runs every test. Each test runs in folders of its own and sets its own
# platform (tests/support/isolated_run.sh), so neither the home nor the display it is started with matters.
# TEST_HOME=FOLDER runs ctest with that folder as HOME and current folder (.ci/run: scripts/fake_home.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh "$@"
build_dir=$PWD/${BUILD_DIR:-build}
case ${BUILD_DIR:-build} in /*) build_dir=$BUILD_DIR ;; esac
if [ -n "${TEST_HOME:-}" ]; then
    export HOME=$TEST_HOME XDG_CONFIG_HOME=$TEST_HOME/.config
    cd "$TEST_HOME"
fi
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 300
