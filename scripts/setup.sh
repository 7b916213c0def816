#!/usr/bin/env bash
# Makes sure every Debian package the build, the tests and the demo need is
# installed. As root it installs what is missing with apt-get; otherwise it
# prints the one apt-get line to run and stops.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  qt6-translations-l10n fonts-dejavu-core
  libgmime-3.0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  spamassassin spamd spamc
  procps
  mutt tmux
  xvfb xauth
  fonts-liberation
  fp-utils
  libchm-dev
  xchm xdg-utils
)

# The desktop opens compiled HTML help (the toolbar's Help) with xchm,
# for every user, unless a default is set already.
associate_help_viewer() {
  local list=/etc/xdg/mimeapps.list
  [[ $(id -u) -eq 0 && -e /usr/share/applications/xchm.desktop ]] || return 0
  grep -qs '^application/vnd.ms-htmlhelp=' "$list" && return 0
  grep -qs '^\[Default Applications\]' "$list" || printf '[Default Applications]\n' >> "$list"
  sed -i '/^\[Default Applications\]/a application/vnd.ms-htmlhelp=xchm.desktop' "$list"
}

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  associate_help_viewer
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >&2
associate_help_viewer
