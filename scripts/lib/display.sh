# A virtual X display with a window manager, for the scripts that show real windows without a screen.
# Source it, then call start_virtual_display WIDTHxHEIGHT LOGFILE; it sets DISPLAY and the pids in
# virtual_xvfb and virtual_wm. stop_virtual_display ends both (call it from the caller's EXIT trap).
# Every wait is bounded; a failure prints its reason and returns 1.

# A display number that no X server holds (no lock file, no socket).
free_display() {
    local n tries
    for ((n = 90 + RANDOM % 100, tries = 0; tries < 100; n = 90 + (n - 89) % 100, tries++)); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
            echo ":$n"
            return 0
        fi
    done
    return 1
}

# Whether an X server answers on the display (within two seconds).
display_answers() { # display
    [ -n "$1" ] && timeout 2 xdpyinfo -display "$1" >/dev/null 2>&1
}

# Polls until the X server that we started (pid) answers on the display: at most 100 tries in 10 seconds.
wait_for_x_server() { # display, pid
    local display=$1 pid=$2 lock owner tries deadline=$((SECONDS + 10))
    for ((tries = 0; tries < 100 && SECONDS < deadline; tries++)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "Xvfb on $display ended before it answered" >&2
            return 1
        fi
        if display_answers "$display"; then
            # Make sure the server answering is ours and not one that took the number meanwhile.
            lock=/tmp/.X${display#:}-lock
            owner=$(tr -d ' \n' 2>/dev/null <"$lock") || owner=
            if [ "$owner" != "$pid" ]; then
                echo "another X server answers on $display" >&2
                return 1
            fi
            return 0
        fi
        sleep 0.1
    done
    echo "Xvfb on $display did not answer within 10 seconds" >&2
    return 1
}

# Polls until a window manager (pid) manages the display: the root window's _NET_SUPPORTING_WM_CHECK
# names a window whose own property names itself. At most 100 tries in 10 seconds.
wait_for_window_manager() { # display, pid
    local display=$1 pid=$2 root child tries deadline=$((SECONDS + 10))
    for ((tries = 0; tries < 100 && SECONDS < deadline; tries++)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the window manager on $display ended before it was ready" >&2
            return 1
        fi
        root=$(timeout 2 xprop -display "$display" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) || root=
        if [[ $root =~ window\ id\ \#\ (0x[0-9a-fA-F]+) ]]; then
            child=$(timeout 2 xprop -display "$display" -id "${BASH_REMATCH[1]}" _NET_SUPPORTING_WM_CHECK \
                2>/dev/null) || child=
            [[ $child == *"window id # ${BASH_REMATCH[1]}"* ]] && return 0
        fi
        sleep 0.1
    done
    echo "the window manager on $display did not become ready within 10 seconds" >&2
    return 1
}

start_virtual_display() { # WIDTHxHEIGHT, window manager log file
    local size=$1 wm_log=$2 display
    display=$(free_display) || {
        echo "no free X display number between :90 and :189" >&2
        return 1
    }
    # -noreset: the readiness poll is the server's only client, and a server that resets when its last
    # client leaves refuses the window manager for a moment.
    Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    virtual_xvfb=$!
    wait_for_x_server "$display" "$virtual_xvfb" || return 1
    DISPLAY=$display openbox >"$wm_log" 2>&1 &
    virtual_wm=$!
    if ! wait_for_window_manager "$display" "$virtual_wm"; then
        tail -n 20 "$wm_log" >&2
        return 1
    fi
    export DISPLAY=$display
    return 0
}

# Runs every step even when a process has already ended.
stop_virtual_display() {
    if [ -n "${virtual_wm:-}" ]; then
        kill "$virtual_wm" 2>/dev/null || true
        wait "$virtual_wm" 2>/dev/null || true
        virtual_wm=
    fi
    if [ -n "${virtual_xvfb:-}" ]; then
        kill "$virtual_xvfb" 2>/dev/null || true
        wait "$virtual_xvfb" 2>/dev/null || true
        virtual_xvfb=
    fi
    return 0
}
