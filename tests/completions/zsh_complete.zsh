# Prints what zsh's completion system offers for each command line given, as
# "LINE<TAB>MATCH" lines in OUTPUT, then a line "done".
#   zsh -f zsh_complete.zsh FPATH_DIR OUTPUT LINE...
# An interactive zsh on a pseudo-terminal (zpty) runs compinit with FPATH_DIR first on its
# fpath; each line is typed and completed by a widget that records every match compadd adds.
zmodload zsh/zpty
local dir=$1 out=$2
shift 2
: >"$out"
zpty -b shell zsh -f -i
zpty -w shell "PS1=''; PS2=''; unsetopt beep; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell "zstyle ':completion:*' menu no; zstyle ':completion:*' list-prompt ''"
zpty -w shell "record() { local -a matches; compadd() { builtin compadd \"\$@\"; builtin compadd -O matches \"\$@\"; print -rl -- \"\${BUFFER}\"\$'\\t'\${^matches} >>${(q)out} }; _main_complete; unfunction compadd }"
# ^T completes the line and then empties it, so that the newline after it runs nothing.
zpty -w shell "zle -C record-completion complete-word record"
zpty -w shell "complete-and-clear() { zle record-completion; BUFFER=; }; zle -N complete-and-clear; bindkey '^T' complete-and-clear"
local line
for line in "$@"; do
  # The line, then its completion (^T).
  zpty -w shell "$line"$'\x14'
done
zpty -w shell "print done >>${(q)out}; exit"
local waited=0
until grep -qx done "$out" 2>/dev/null; do
  (( waited++ > 300 )) && { print -u2 "zsh gave no answer"; zpty -d shell; exit 1 }
  sleep 0.1
done
zpty -d shell
