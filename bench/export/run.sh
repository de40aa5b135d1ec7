#!/usr/bin/env bash
# The export benchmark (run.mjs). Installs its baseline tools first, from Debian's packages:
# they are for this benchmark only, never dependencies of the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# python3-munkres answers python3-fonttools' "python3-scipy | python3-munkres": scipy would pull in
# Boost 1.74's headers, which conflict with the Boost the program builds with.
tools=(pandoc weasyprint python3-munkres libreoffice-writer poppler-utils)
missing=()
for pkg in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "bench: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
"$root/scripts/install" >/dev/null
exec node --experimental-websocket "$root/bench/export/run.mjs" "$@"
