#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the bench preset needs beyond the README's two commands:
# Google Benchmark, gnuplot for the charts, and the peers the suite
# measures against (Boost 1.81 for boost::unordered_flat_map and
# Boost.Container, abseil, plf::colony, oneTBB). Debian 12; run as root.
set -euo pipefail
packages=(libbenchmark-dev python3 gnuplot-nox libboost1.81-dev libabsl-dev libplf-colony-dev libtbb-dev)
need=()
for pkg in "${packages[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0
apt-get update -o DPkg::Lock::Timeout=120 -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=120 "${need[@]}" >/dev/null
