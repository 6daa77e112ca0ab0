#!/usr/bin/env bash
# Installs what the tests need, builds both targets with warnings as errors, and passes every
# test: the x86-64 build (the Linux program, KESTREL.COM and the DOSBox runs), the same suite
# under AddressSanitizer and UBSan (built with the default generator), and the AArch64 build under
# qemu.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TESTS=ON -DKESTREL_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

# The sanitizer tree, with the default generator (Unix Makefiles): it proves that Make builds
# everything, the DOS programs included. Their DOSBox runs, which no sanitizer reaches, ran above.
cmake -S . -B build-sanitize-make -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_WERROR=ON \
  -DKESTREL_SANITIZE=ON
cmake --build build-sanitize-make -j "$jobs"
ctest --test-dir build-sanitize-make --output-on-failure -j "$jobs" -LE dosbox

cmake -S . -B build-aarch64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
cmake --build build-aarch64
ctest --test-dir build-aarch64 --output-on-failure -j "$jobs"
