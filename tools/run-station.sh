#!/usr/bin/env bash
# Installs what is missing, builds the station and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
bash "$root/tools/build.sh" "$root/build"
exec "$root/build/bin/ZorControl" "$@"
