#!/usr/bin/env bash
# Installs from Debian's packages what Kestrel needs: the build tools, and with --tests also what
# the tests use (GoogleTest, DOSBox, the AArch64 cross compiler and qemu, man, groff, dpkg-dev,
# lintian, zip, Python 3 and rsvg-convert, Node and npm), then the DOSBox-X runner's npm package
# at the version its lock file pins; with --bench the peers that bench/peers.py runs beside
# kestrel (likwid-bench, sysbench). --tests --bench does both. Installs only what is missing; uses
# sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=0
bench=0
for option in "$@"; do
  case "$option" in
    --tests) tests=1 ;;
    --bench) bench=1 ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

packages=(g++ cmake ninja-build binutils)
if [ "$tests" -eq 1 ]; then
  packages+=(libgtest-dev googletest dosbox g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
             qemu-user)
  # The packaging tests: the manual pages through man and groff, dpkg-shlibdeps for the .deb and
  # lintian to check it, zip and unzip for the DOS distribution.
  packages+=(man-db groff-base dpkg-dev lintian zip unzip)
  # Floppy images with a full disk for the DOS write-failure test.
  packages+=(dosfstools mtools)
  # kestrel-plot's test renders its SVG with rsvg-convert.
  packages+=(python3 librsvg2-bin)
fi
if [ "$bench" -eq 1 ]; then
  packages+=(python3 util-linux likwid sysbench)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
# Node and npm may come from elsewhere than Debian (npm inside another nodejs build, say): only
# a missing command asks for Debian's package.
if [ "$tests" -eq 1 ]; then
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The `emulators` package (DOSBox-X in WebAssembly) into tests/dos/dosx/node_modules, exactly as
# locked; skipped when the locked version is already there.
if [ "$tests" -eq 1 ]; then
  cd tests/dos/dosx
  if ! node -e '
    const locked = require("./package-lock.json").packages["node_modules/emulators"].version;
    process.exit(require("./node_modules/emulators/package.json").version === locked ? 0 : 1);
  ' 2>/dev/null; then
    npm ci --no-audit --no-fund
  fi
fi
