# What the test scripts share for the processes they start, sourced by them: bounded waits
# (every wait has a limit of its own and, when it runs out, fails the test with a line saying
# what never came) and the stop that ends a process. What the processes say on the way out
# goes to $work/noise.log.

# wait_until SECONDS WHAT COMMAND...
#   Runs COMMAND every 0.2 s until it succeeds. After SECONDS: "FAILED: no WHAT within
#   SECONDS s" on stderr, and status 1.
wait_until()
{
    local limit="$1" what="$2"
    shift 2
    local deadline=$(( SECONDS + limit ))

    until timeout -k 2 "$limit" "$@" >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "FAILED: no $what within $limit s" >&2
            return 1
        fi

        sleep 0.2
    done
}

# within SECONDS WHAT COMMAND...
#   Runs COMMAND, and ends it after SECONDS (TERM, then KILL 5 s later) with "FAILED: WHAT
#   took over SECONDS s" on stderr. The status is COMMAND's own, or 124 when it was ended.
within()
{
    local limit="$1" what="$2"
    shift 2
    local status=0
    timeout -k 5 "$limit" "$@" || status=$?

    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "FAILED: $what took over $limit s" >&2
        return 124
    fi

    return "$status"
}

# stop PID
#   Ends a process the script started (SIGTERM) and reaps it; nothing when PID is empty or
#   the process has ended already.
stop()
{
    if [ -n "$1" ]; then
        kill "$1" 2>>"$work/noise.log" || true
        wait "$1" 2>>"$work/noise.log" || true
    fi
}
