#!/usr/bin/env bash
# Installs, from Debian's archive, whatever the workbench needs to build, run
# and test that is not there yet. Runs as root, or through sudo.
set -euo pipefail

# To build and run: the compiler, OpenCV's modules, and Qt's headers (the
# window layer asks Qt, which highgui runs on, for the screen and the keys)
# with XCB's (it reads which X window a key was sent to).
packages=(
  build-essential cmake
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-highgui-dev
  qtbase5-dev libxcb1-dev
)
# SHA-256, of the files a recipe names: OpenSSL's libcrypto.
packages+=(libssl-dev)
# PNG results, encoded into their files as they are written: libpng, which
# OpenCV's own PNG encoder uses.
packages+=(libpng-dev)
# To test: the test and benchmark libraries, a virtual screen, a window
# manager to run on it as on a desktop, and a way to press keys and move
# trackbars on it, the code formatter the style is checked with, clang with
# its sanitizer runtimes and the symbolizer their reports name source lines
# with, and dpkg-shlibdeps (dpkg-dev), which works out the Debian package's
# dependencies.
if [[ "${1:-}" != "--run-only" ]]; then
  packages+=(googletest libgtest-dev libbenchmark-dev xvfb openbox xdotool x11-utils libx11-dev clang-format)
  packages+=(clang libclang-rt-14-dev llvm dpkg-dev)
  # man renders the manual pages in their tests; lintian checks the package.
  packages+=(man-db lintian)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
