#!/usr/bin/env bash
# Runs the cross-built Windows programs under Wine, in the prefix in
# build/windows-deps/wine.
#   wine.sh init                 makes the prefix
#   wine.sh start                starts a wineserver for the prefix and warms it
#   wine.sh run PROGRAM [ARGS]   runs a program, starting a server first if none runs
#   wine.sh stop                 stops the server and every program in the prefix
# A wineserver, and the Wine system processes it starts, keep the standard
# streams of the process that started them: started by a test, they would
# hold the test runner's pipes open, so a server is always started here, on
# /dev/null. Every step has a time limit, so that nothing hangs.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="$source_dir/build/windows-deps/wine"
export WINEDEBUG=-all               # no messages of Wine's own among the program's
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install .NET or a browser engine
export WINEARCH=win64
unset DISPLAY                       # no window, not even for the prefix's set-up
RUN_SECONDS=${DETERMINANTE_WINE_TIMEOUT:-600}

# Closes every descriptor but the standard three, which the caller points
# away from any pipe: whatever the server keeps open stays open for long.
close_inherited_descriptors() {
    local fd
    for fd in /proc/"$BASHPID"/fd/*; do
        fd=${fd##*/}
        if ((fd > 2)); then eval "exec $fd>&-"; fi
    done
}

# Starts a server unless one runs; true when this call started it. A lock
# keeps two callers from both warming a new server at once.
start_server() {
    local persist=$1 started=1
    mkdir -p "$WINEPREFIX"
    exec 9>"$WINEPREFIX/.server.lock"
    timeout 60 flock 9
    if (close_inherited_descriptors && exec timeout 60 wineserver "$persist") </dev/null >/dev/null 2>&1; then
        # Wine's own services start with the first program: this one.
        (close_inherited_descriptors && exec timeout 120 wine wineboot) </dev/null >/dev/null 2>&1 || true
        started=0
    fi
    exec 9>&-
    return $started
}

case ${1:-} in
    init)
        mkdir -p "$WINEPREFIX"
        start_server -p || true
        (close_inherited_descriptors && exec timeout 300 wine wineboot --init) </dev/null >/dev/null 2>&1
        timeout 60 wineserver -k || true
        timeout 60 wineserver -w || true
        ;;
    start)
        # Stopped by `stop` after the tests; should that never come (the
        # test run killed), it ends by itself five minutes after its last
        # program.
        start_server -p300 || true
        ;;
    run)
        shift
        # A server started for a run outside the test suite (the listing
        # of the tests at build time) ends by itself a minute after its
        # last program.
        start_server -p60 || true
        exec timeout -k 10 "$RUN_SECONDS" wine "$@"
        ;;
    stop)
        timeout 60 wineserver -k || true
        timeout 60 wineserver -w || true
        ;;
    *)
        echo "usage: $0 init|start|run PROGRAM [ARGS]|stop" >&2
        exit 2
        ;;
esac
