#!/usr/bin/env bash
# The bash completion the build writes, sourced into a plain bash (no bash-completion package):
# _vfutil offers commands, subcommands, the options in force and the fixed values of options and
# positionals, and leaves file names to the shell's default completion.
# completion_test.sh <vfutil.bash>
set -u
# shellcheck source=/dev/null
source "$1"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# complete WORD...: completes the last WORD of the command line, as bash hands it over.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _vfutil
}

# check 'OFFERED' 'NOT OFFERED' WORD...: completing the last WORD offers each word of the first
# list and none of the second; a first list of '=' means exactly nothing (the shell then offers
# file names).
check() {
  local offered=$1 refused=$2 word
  shift 2
  complete_words "$@"
  local got=" ${COMPREPLY[*]} "
  if [[ $offered == '=' ]]; then
    ((${#COMPREPLY[@]} == 0)) || fail "'$*' offers [${COMPREPLY[*]}], expected nothing"
    return
  fi
  for word in $offered; do
    [[ $got == *" $word "* ]] || fail "'$*' does not offer '$word': [${COMPREPLY[*]}]"
  done
  for word in $refused; do
    [[ $got != *" $word "* ]] || fail "'$*' offers '$word': [${COMPREPLY[*]}]"
  done
}

# Commands and subcommands.
check 'station' 'settings slope' vfutil sta
check 'format' 'parse' vfutil station f
check 'info folders providers' '' vfutil ''
check 'import-wizard import-wizard-type' 'get' vfutil lastfolder import
# A global option's value is no command: the command after it still completes.
check 'station' '' vfutil --settings-dir build sta
# The options of the command in force, the tool's own among them (they hold after any command),
# never the hidden ones.
check '--format --precision' '--from' vfutil station format 12 --
check '--precision' '' vfutil length format 3 --unit m --prec
check '--program-dir --version' '--man-page --bash-completion' vfutil --
check '--brand' '' vfutil station format --br
# Fixed values: unit names, formats, the brand, a positional's kinds; with '=' split off as
# bash does, or kept in the word.
check 'USft USfti USch USyd' 'm Ift' vfutil convert 1 --from U
check 'm km' '' vfutil convert 1 --from m --to ''
check 'm USft' '' vfutil convert --from = ''
check '--from=USft' '' vfutil convert --from=US
check 'uint int int64 double string' '' vfutil settings get --type ''
check 'main second' '' vfutil --brand ''
check 'second' 'main' vfutil angle parse 1 --brand s
check 'second-copy loader splash' '' vfutil instance path ''
check '% 1:X X:1 angle' '' vfutil slope format 0.5 --unit ''
# Values of no fixed set, and what follows '--', are file names: the shell's own completion.
check '=' '' vfutil image info ''
check '=' '' vfutil --settings-dir ''
check '=' '' vfutil instance lock splash -- ''
# A negative number is a value, not an option.
check '--unit' '' vfutil angle parse -5 --u

registered=$(complete -p vfutil)
[[ $registered == *'-F _vfutil'* && $registered == *'-o default'* ]] ||
  fail "registered as: $registered"

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
