#!/usr/bin/env bash
# Installs from Debian's packages what Kestrel needs: the build tools, and with --tests also what
# the tests use (GoogleTest, DOSBox, the AArch64 cross compiler and qemu). Installs only what is
# missing; uses sudo when not run as root.
set -euo pipefail

packages=(g++ cmake ninja-build binutils)
if [ "${1:-}" = "--tests" ]; then
  packages+=(libgtest-dev googletest dosbox g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
             qemu-user)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
