#!/usr/bin/env bash
# Installs what is missing (scripts/setup.sh), builds the release preset and starts diskharbor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
# The program, the launcher beside it and the default signature list the carving page reads.
cmake --build --preset release -j "$(nproc)" --target diskharbor harborlaunch default_signature_list
exec build/release/src/diskharbor
