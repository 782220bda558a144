#!/usr/bin/env bash
# gobd-unzip's bash completion: each case gives the words as bash splits the command line ("=" is a word of its
# own) and the candidates expected for the last one, in a folder that holds archives, other files and folders.
#   completion_test.sh COMPLETION_FILE
set -uo pipefail
# shellcheck source=/dev/null
source "$1" || exit 1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
touch a.zip B.ZIP notes.txt
mkdir folder

# Calls the completion as bash does: with the words, the cursor on the last one, and the word being completed and
# the one before it as arguments; after "--opt=" bash hands over an empty word and "--opt" as the one before.
candidates() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  [ "$cur" = "=" ] && cur=""
  COMPREPLY=()
  _gobd_unzip gobd-unzip "$cur" "$prev"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' '
}

failures=0
check() {
  local expected=$1
  shift
  local got
  got=$(candidates "$@")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: [$*] gave \"$got\", expected \"$expected\""
    failures=$((failures + 1))
  fi
}

modes="always if-newer if-older never prompt"
# expected candidates                                      words, the last one under the cursor
check "check extract list test"                            gobd-unzip ""
check "extract"                                            gobd-unzip ex
check "--help --version"                                   gobd-unzip -
check "B.ZIP a.zip folder"                                 gobd-unzip extract ""
check "B.ZIP a.zip folder"                                 gobd-unzip check ""
check "B.ZIP a.zip folder"                                 gobd-unzip -p secret test ""
check "B.ZIP a.zip folder"                                 gobd-unzip extract --dest = out ""
check ""                                                   gobd-unzip list a.zip ""
check "--dest --non-interactive --overwrite --password -d -p" gobd-unzip extract a.zip -
check "--json --password -p"                               gobd-unzip check a.zip -
check "--non-interactive --password -p"                    gobd-unzip test a.zip -
check "$modes"                                             gobd-unzip extract a.zip --overwrite ""
check "$modes"                                             gobd-unzip extract a.zip --overwrite =
check "if-newer if-older"                                  gobd-unzip extract a.zip --overwrite = if
check "folder"                                             gobd-unzip extract a.zip -d ""
check ""                                                   gobd-unzip extract a.zip -p ""
check ""                                                   gobd-unzip extract a.zip -- -

[ "$failures" -eq 0 ] && echo "PASS"
exit $((failures > 0))
