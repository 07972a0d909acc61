#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing and we are root.
# Sourced by test.sh and run.sh.
velmora_packages=(cmake ninja-build g++ python3 pkg-config
                  libgtest-dev libgmock-dev libfmt-dev libmbedtls-dev nlohmann-json3-dev
                  qt6-base-dev libqt6svg6 fonts-dejavu-core)

velmora_install_missing() {
  local missing=()
  local p
  for p in "${velmora_packages[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
