#!/usr/bin/env bash
# Builds Kestrel for Linux and MS-DOS into build/ and runs the Linux program with every setting at
# its default: build/kestrel, then build/KESTREL.COM to copy to a DOS machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TESTS=OFF
cmake --build build
exec build/kestrel "$@"
