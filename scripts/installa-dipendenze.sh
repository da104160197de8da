#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the test suite need.
# Safe to run again: apt skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  clang-14 libclang-rt-14-dev clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpugixml-dev libexpat1-dev libutfcpp-dev
  libcpp-httplib-dev libcurl4-openssl-dev libssl-dev openssl libboost-dev
  nlohmann-json3-dev libcli11-dev
  libsqlite3-dev sqlite3 libpq-dev
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql
  postgresql
  libgtest-dev libgmock-dev googletest
  fonts-dejavu-core fonts-dejavu-extra
  xvfb xdotool x11-utils xauth
  curl ca-certificates
  wrk  # the host's throughput benchmark (bench/host/BenchWrk.cpp)
  debhelper dpkg-dev fakeroot lintian python3 mandoc man-db
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
