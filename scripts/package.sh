#!/usr/bin/env bash
# Builds the .deb from a Release build in BUILD_DIR (default build-release/); the programs in it are stripped.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-release}
bash scripts/deps.sh
BUILD_DIR=$build_dir BUILD_TYPE=Release bash scripts/build.sh -DLOADPANEL_TESTS=OFF "$@"
(cd "$build_dir" && cpack -G DEB)
ls "$build_dir"/loadpanel_*.deb
