#!/usr/bin/env bash
# The main job on the built-in default: builds everything, registers the
# SpamAssassin engine component and the Moravelix add-in with the mail host,
# delivers a small mixed mailbox of sample messages (tests/fixtures/mail/demo:
# ham and spam of our own, encoded HTML spam and a GTUBE message among them)
# as new mail, and lets the add-in filter it through a private spamd. At the
# end it prints each message with its score, the verdict and the folder it
# ended in, then rescues the one wanted newsletter from the Junk folder with
# "To Whitelist" and shows the whitelist.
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
mail=$here/tests/fixtures/mail/demo
rm -rf "$demo"
mkdir -p "$demo/home/.config" "$demo/registry"
log=$demo/demo.log
: >"$log"
export MAILHOST_REGISTRY=$demo/registry
export HOME=$demo/home
export XDG_CONFIG_HOME=$demo/home/.config
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# The sample mail is English; so are the add-in's captions the steps click.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
store=$demo/Maildir
mailhost() { "$bin/mailhost" --store "$store" --wait-timeout 120 "$@"; }

# Runs a step quietly; its output goes to the log, which is shown when it
# fails.
quietly() {
  local what=$1
  shift
  echo "$what" >&2
  if ! "$@" >>"$log" 2>&1; then
    echo "That failed; the end of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
}

quietly "Registering the engine component and the add-in" \
  bash -c "'$bin/mailhost' regsvr '$bin/VekSpamAssassin.so' && '$bin/mailhost' regsvr '$bin/Moravelix.so'"

# The user's options: spam moves to the Junk folder; SpamAssassin runs its
# local tests only (a fresh machine may have no network).
cat >"$MAILHOST_REGISTRY/HKEY_CURRENT_USER.reg" <<'EOF'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\VEK Software\mailhost]
"MarkSpam"="0"
"Local"="1"
EOF

messages=("$mail"/*.eml)
steps=()
for m in "${messages[@]}"; do
  steps+=("deliver $m")
done
steps+=("wait-new ${#messages[@]}" "wait-while Cancel Scan")
quietly "Delivering ${#messages[@]} messages as new mail; the add-in tests each with SpamAssassin" \
  mailhost run "${steps[@]}"

# One line a message: subject, score, verdict, folder.
table() {
  printf '\n%-45s %8s  %-5s  %s\n' "Subject" "Score" "Spam?" "Folder"
  printf '%-45s %8s  %-5s  %s\n' "-------" "-----" "-----" "------"
  local folder id line subject score verdict
  for folder in "Inbox" "Junk E-mail"; do
    while IFS=$'\t' read -r id _ _ subject; do
      [[ -n "$id" ]] || continue
      line=$(mailhost show "$id" | grep -m1 '^X-Spam-Status:' || true)
      score=$(sed -n 's/.*score=\([-0-9.]*\).*/\1/p' <<<"$line")
      case "$line" in
        "X-Spam-Status: Yes"*) verdict=yes ;;
        "X-Spam-Status: No"*) verdict=no ;;
        *) verdict="-" ;;
      esac
      # Padded by characters, not bytes (the subjects are UTF-8).
      subject=${subject:0:45}
      printf '%s%*s %8s  %-5s  %s\n' "$subject" $((45 - ${#subject})) "" "${score:--}" \
        "$verdict" "$folder"
    done < <(mailhost list "$folder")
  done
}
table

echo
quietly "The newsletter in Junk is wanted after all: \"To Whitelist\" on it" \
  mailhost run "folder Junk E-mail" "select subject WINTER SALE" "click To Whitelist"
echo "Whitelist in $HOME/.spamassassin/user_prefs:"
grep '^whitelist_from' "$HOME/.spamassassin/user_prefs" | sed 's/^/  /'
echo "The newsletter is back in the Inbox; its score is the one of its first test, the next"
echo "mail from that sender gets the whitelist's -100."
table

echo
echo "Demo store: $store (readable by mutt: mutt -f $store)"
echo "Log: $log"
