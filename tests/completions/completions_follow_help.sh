#!/usr/bin/env bash
# The shell completions offer what "rumo --help" says: every option it names and no other,
# the words it lists for an option's value ("--sound device|silent|off"), a value after each
# option that takes one and none after a flag, and the file formats it names for --render.
#   RUMO_BINARY=build/debug/player/rumo completions_follow_help.sh dist/completions
# bash's completion function is called as bash calls it (COMP_WORDS, COMP_CWORD); zsh's runs
# in zsh's completion system (zsh_complete.zsh beside this script), when zsh is installed.
set -euo pipefail
completions=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
binary=${RUMO_BINARY:?RUMO_BINARY names the program}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- What --help says. An option's line starts "  -"; its synopsis runs to two blanks.
declare -a options=()      # every name, short and long
declare -A values=()       # an option's listed words ("device silent off"), or "" for a flag
declare -A takes_value=()  # 1 for an option that takes a value
render_extensions=()
help=$("$binary" --help)
option_of_block=
option_line='^  -[^ ]'
continued_line='^    '
while IFS= read -r line; do
  if [[ $line =~ $option_line ]]; then
    synopsis=${line#  }
    synopsis=${synopsis%%  *}
    synopsis=${synopsis//=/ }
    names=() value=
    for token in $synopsis; do
      token=${token%,}
      if [[ $token == -* && -z $value ]]; then names+=("$token"); else value=${value:-$token}; fi
    done
    for name in "${names[@]}"; do
      options+=("$name")
      takes_value[$name]=$([[ -n $value ]] && echo 1 || echo 0)
      [[ $value == *'|'* ]] && values[$name]=${value//|/ }
    done
    option_of_block=${names[-1]}
  elif [[ ! $line =~ $continued_line ]]; then
    option_of_block=
  fi
  # The formats --render names, on its lines: ".wav .flac ... (.mid)".
  if [[ $option_of_block == --render ]]; then
    while [[ $line =~ \.([a-z0-9]+)(.*) ]]; do
      render_extensions+=("${BASH_REMATCH[1]}")
      line=${BASH_REMATCH[2]}
    done
  fi
done < <(printf '%s\n' "$help" | sed -n '/^Options:/,/^[^ ]/p')
[[ ${#options[@]} -gt 10 ]] || fail "found only ${#options[@]} options in rumo --help"
[[ ${#render_extensions[@]} -gt 0 ]] || fail "found no formats for --render in rumo --help"

# The files a completion of --render's value should and should not offer.
mkdir "$scratch/files"
for extension in "${render_extensions[@]}"; do touch "$scratch/files/song.$extension"; done
touch "$scratch/files/notes.txt"
expected_render_files=$(printf 'song.%s\n' "${render_extensions[@]}" | sort -u)

sorted_words() { tr ' ' '\n' | sed '/^$/d' | sort -u; }

# --- bash: what the function leaves in COMPREPLY for a command line (its last word the one
# completed), one match a line.
bash_complete() {
  (
    cd "$scratch/files"
    # shellcheck disable=SC1091
    source "$completions/rumo.bash"
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _rumo
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u
  )
}

# Whether a name is one of the options --help names.
named_in_help() {
  local name
  for name in "${options[@]}"; do [[ $name == "$1" ]] && return 0; done
  return 1
}

every_option=$(bash_complete rumo -)
while IFS= read -r name; do
  named_in_help "$name" || fail "bash offers $name, which rumo --help does not name"
done <<<"$every_option"
for name in "${options[@]}"; do
  grep -qx -- "$name" <<<"$every_option" || fail "bash does not offer $name"
  if [[ ${takes_value[$name]} == 1 ]]; then
    # The word after it is its value, not an option.
    [[ -z $(bash_complete rumo "$name" --so) ]] || fail "bash takes no value after $name"
  else
    [[ $(bash_complete rumo "$name" --so) == --sound ]] || fail "bash takes a value after $name"
  fi
  if [[ -n ${values[$name]:-} ]]; then
    want=$(sorted_words <<<"${values[$name]}")
    got=$(bash_complete rumo "$name" '')
    [[ $got == "$want" ]] || fail "bash offers for $name: $(echo $got), --help lists: $(echo $want)"
    got=$(bash_complete rumo "$name" = '')
    [[ $got == "$want" ]] || fail "bash offers for $name=: $(echo $got), --help lists: $(echo $want)"
  fi
done
got=$(bash_complete rumo --render '')
[[ $got == "$expected_render_files" ]] ||
  fail "bash offers for --render: $(echo $got), --help names: ${render_extensions[*]}"

# --- zsh, the same through its completion system.
if ! command -v zsh >/dev/null; then
  echo "zsh is not installed: its completion was not checked (package zsh)"
else
  lines=("rumo -")
  for name in "${options[@]}"; do
    [[ -n ${values[$name]:-} ]] && lines+=("rumo $name " "rumo $name=")
    [[ ${takes_value[$name]} == 1 ]] && lines+=("rumo $name --so")
  done
  lines+=("rumo --render ")
  (cd "$scratch/files" && zsh -f "$here/zsh_complete.zsh" "$completions" "$scratch/zsh.out" "${lines[@]}")
  zsh_complete() { awk -F '\t' -v line="$1" '$1 == line && NF > 1 { print $2 }' "$scratch/zsh.out" | sort -u; }
  every_option=$(zsh_complete "rumo -")
  while IFS= read -r name; do
    named_in_help "$name" || fail "zsh offers $name, which rumo --help does not name"
  done <<<"$every_option"
  for name in "${options[@]}"; do
    grep -qx -- "$name" <<<"$every_option" || fail "zsh does not offer $name"
    if [[ ${takes_value[$name]} == 1 ]]; then
      [[ -z $(zsh_complete "rumo $name --so") ]] || fail "zsh takes no value after $name"
    fi
    if [[ -n ${values[$name]:-} ]]; then
      want=$(sorted_words <<<"${values[$name]}")
      for line in "rumo $name " "rumo $name="; do
        got=$(zsh_complete "$line")
        [[ $got == "$want" ]] || fail "zsh offers for '$line': $(echo $got), --help lists: $(echo $want)"
      done
    fi
  done
  got=$(zsh_complete "rumo --render ")
  [[ $got == "$expected_render_files" ]] ||
    fail "zsh offers for --render: $(echo $got), --help names: ${render_extensions[*]}"
fi

if ((failures > 0)); then
  echo "$failures failures: bring dist/completions/rumo.bash and _rumo in step with rumo --help" >&2
  exit 1
fi
echo "the completions offer all ${#options[@]} options of rumo --help"
