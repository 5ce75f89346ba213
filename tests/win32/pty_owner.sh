# Sourced by the scripts that map a Wine COM port to a pseudo-terminal.

# Ends the process holding the pty's other side ($1). Wine's server holds the
# tty as its terminal: it must be gone before the pty hangs up, or it takes
# the hang-up signal.
end_pty_owner() {
  wineserver --wait || true
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
