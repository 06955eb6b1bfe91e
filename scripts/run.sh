#!/usr/bin/env bash
# Installs what is missing (scripts/setup.sh), builds the release preset and starts diskharbor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target diskharbor
exec build/release/src/diskharbor
