#!/usr/bin/env bash
# Installs the converters this benchmark compares against (pandoc as the baseline, LibreOffice
# to turn the generated HTML into a DOCX). They are benchmark tools only, never the program's
# dependencies.
set -euo pipefail
missing=()
command -v pandoc >/dev/null || missing+=(pandoc)
command -v soffice >/dev/null || missing+=(libreoffice-writer)
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
