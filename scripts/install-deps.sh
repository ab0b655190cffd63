#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail
. "$(dirname "$0")/common.sh"

packages=(
  # toolchain
  build-essential cmake pkg-config ninja-build ccache
  # decoder module
  libsndfile1-dev libmpg123-dev
  # window
  qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core fonts-liberation2
  # command-line front end
  libcli11-dev libsoxr-dev
  # tests, fuzzing and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth x11-apps ffmpeg
  # the format check (scripts/check-format.sh)
  clang-format-14
  # the Debian package and the release notices
  dpkg-dev lintian desktop-file-utils python3
)
install_packages "${packages[@]}"
