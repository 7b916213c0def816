#!/usr/bin/env bash
# Builds everything and runs the main job on the built-in default: the
# SpamAssassin engine component judges the sample messages through a private
# spamd, and the mail host takes them in as new mail in a fresh Maildir.
#
# Everything the demo writes (registry, home folder, Maildir) lives in
# build/demo, so the user's own mail and settings are never touched. Set
# MORAVELIX_DEMO_DIR to use another folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORAVELIX_BUILD_DIR:-$here/build}

bash "$here/scripts/build.sh"

bin=$build/bin
demo=${MORAVELIX_DEMO_DIR:-$build/demo}
mail=$here/tests/fixtures/mail
rm -rf "$demo"
mkdir -p "$demo/home/.config"
export MAILHOST_REGISTRY=$demo/registry
export HOME=$demo/home
export XDG_CONFIG_HOME=$demo/home/.config
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

step() { printf '\n== %s\n' "$*"; }

step "Registering the engine component"
"$bin/spamengine-check" --register

step "Checking two messages with SpamAssassin (local tests, private spamd)"
"$bin/spamengine-check" --local "$mail/gtube.eml" "$mail/plain.eml"

step "The mail host takes both messages in as new mail"
"$bin/mailhost" --store "$demo/Maildir" run "deliver $mail/gtube.eml" "deliver $mail/plain.eml"
"$bin/mailhost" --store "$demo/Maildir" folders
"$bin/mailhost" --store "$demo/Maildir" list Inbox

step "Done"
echo "Demo store: $demo/Maildir (readable by mutt: mutt -f $demo/Maildir)"
