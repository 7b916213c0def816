#!/usr/bin/env bash
# Makes sure every Debian package the build, the tests and the demo need is
# installed. As root it installs what is missing with apt-get; otherwise it
# prints the one apt-get line to run and stops.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libgmime-3.0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  spamassassin spamd spamc
  procps
  mutt tmux
  xvfb xauth
  locales
  clang libclang-rt-14-dev
)

# Locales the tests run under besides C.UTF-8: sorting and number formats
# must not change with the user's language.
LOCALES=(de_DE.UTF-8)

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
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >&2
fi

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
  locale-gen >&2
fi
