#!/usr/bin/env bash
# Installs what the tests need, builds both targets with warnings as errors, and passes every
# test: the x86-64 build (the Linux program, KESTREL.COM and the DOSBox runs), the same suite
# under AddressSanitizer and UBSan (built with the default generator), and the AArch64 build under
# qemu. Every phase runs even when an earlier one failed, each ends with a one-line verdict, and
# the status is non-zero if any failed.
set -uo pipefail
cd "$(dirname "$0")/.."

# Nothing can be built or tested without these: a failure here ends the run at once.
bash scripts/install-deps.sh --tests || exit 1
jobs=$(nproc)

verdicts=()
failed=0

# phase NAME COMMAND...: runs one phase to its end and notes its verdict.
phase() {
  local name=$1
  shift
  echo "=== $name"
  local verdict
  if "$@"; then
    verdict="PASS  $name"
  else
    verdict="FAIL  $name"
    failed=$((failed + 1))
  fi
  echo "=== $verdict"
  verdicts+=("$verdict")
}

x86_64_suite() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TESTS=ON \
    -DKESTREL_WERROR=ON &&
    cmake --build build &&
    ctest --test-dir build --output-on-failure -j "$jobs"
}

# The sanitizer tree, with the default generator (Unix Makefiles): it proves that Make builds
# everything, the DOS programs included. Their DOSBox runs, which no sanitizer reaches, run in the
# x86-64 suite.
sanitizer_suite() {
  cmake -S . -B build-sanitize-make -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_WERROR=ON \
    -DKESTREL_SANITIZE=ON &&
    cmake --build build-sanitize-make -j "$jobs" &&
    ctest --test-dir build-sanitize-make --output-on-failure -j "$jobs" -LE dosbox
}

aarch64_suite() {
  cmake -S . -B build-aarch64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake &&
    cmake --build build-aarch64 &&
    ctest --test-dir build-aarch64 --output-on-failure -j "$jobs"
}

phase "x86-64 build and tests, DOSBox and DOSBox-X included" x86_64_suite
phase "x86-64 under AddressSanitizer and UBSan (Unix Makefiles)" sanitizer_suite
phase "AArch64 build and tests under qemu" aarch64_suite

echo
printf '%s\n' "${verdicts[@]}"
echo "phases: $((${#verdicts[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
