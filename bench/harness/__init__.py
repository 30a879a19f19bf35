"""What the benchmark figures and the live-audio check share: inputs, the figure table's
runner, a tmux pane, a private sound server, the kernel's counters and the sound's alignment."""
