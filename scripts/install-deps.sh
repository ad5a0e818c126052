#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need; skips what is there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git gettext
    libpcre2-dev zlib1g-dev libexpat1-dev libsimdjson-dev
    libisal-dev libzstd-dev liblzma-dev libbz2-dev liblz4-dev isal zstd xz-utils bzip2 lz4 pigz
    libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
    qt6-base-dev qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-translations-l10n libgl-dev
    fonts-wine fonts-urw-base35 fonts-dejavu-core
    libxml2-utils libxml2-dev xvfb xauth x11-utils xdotool xclip imagemagick openbox
    clang clang-format libclang-rt-14-dev binutils-mingw-w64-x86-64 ripgrep time hyperfine
    librsvg2-bin dpkg-dev lintian desktop-file-utils appstream man-db bash-completion
    acl attr python3 parallel nftables ipset
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
