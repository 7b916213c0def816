#!/usr/bin/env bash
# Makes sure every Debian package the build, the tests and the demo need is
# installed. As root it installs what is missing with apt-get; otherwise it
# prints the one apt-get line to run and stops. The package manager's output
# goes to build/logs/setup.log (MORAVELIX_LOG_DIR) and is shown only when
# the installation fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
log_dir=${MORAVELIX_LOG_DIR:-${MORAVELIX_BUILD_DIR:-$here/build}/logs}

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
  locales
  clang libclang-rt-14-dev
)

# Locales the tests run under besides C.UTF-8: sorting and number formats
# must not change with the user's language.
LOCALES=(de_DE.UTF-8)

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

if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing Debian packages. Run:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  mkdir -p "$log_dir"
  log=$log_dir/setup.log
  echo "Installing ${#missing[@]} Debian packages (log: $log)" >&2
  export DEBIAN_FRONTEND=noninteractive
  {
    echo "Installing: ${missing[*]}"
    apt-get update && apt-get install -y "${missing[@]}"
  } >"$log" 2>&1 || {
    status=$?
    echo "Installing the packages failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit "$status"
  }
fi
associate_help_viewer

# "de_DE.UTF-8" is listed by `locale -a` as "de_DE.utf8".
missingLocales=()
for l in "${LOCALES[@]}"; do
  short="${l%%.*}.utf8"
  locale -a 2>/dev/null | grep -qxi "$short" || missingLocales+=("$l")
done
if ((${#missingLocales[@]} > 0)); then
  if [[ $(id -u) -ne 0 ]]; then
    # Not fatal: the tests that need them say that they were skipped.
    echo "Missing locales (tests that need them are skipped): ${missingLocales[*]}" >&2
    echo "  add them to /etc/locale.gen and run: sudo locale-gen" >&2
    exit 0
  fi
  for l in "${missingLocales[@]}"; do
    if grep -q "^# *$l UTF-8" /etc/locale.gen; then
      sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" >>/etc/locale.gen
    fi
  done
  echo "Generating locales: ${missingLocales[*]}" >&2
  mkdir -p "$log_dir"
  locale-gen >>"$log_dir/setup.log" 2>&1
fi
