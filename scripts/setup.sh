#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests, the benchmarks and the GUI checks
# need. Idempotent; run as root (or with sudo available).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source
    libfftw3-dev
    # SLEEF's vector math for the engine; speexdsp only for the benchmark's comparison
    libsleef-dev libspeexdsp-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils libgl1-mesa-dri mesa-utils imagemagick
    fonts-open-sans fonts-roboto-unhinted
    clang libclang-rt-14-dev
    librsvg2-bin
    groff ghostscript
    libjack-jackd2-dev
    valgrind
    # which sockets the offline host connects to (the host tests check it reaches no X server)
    strace
    # GNU time: the peak resident memory of the host's memory case and the file-to-file benchmark
    time
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
