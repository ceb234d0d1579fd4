# Sourced by scripts/test.sh: finds the processes a test run started that are still
# running when they should have ended. Every process the run starts inherits a mark in
# its environment (a program that clears its environment escapes it: the node's and the
# container's own processes, which their tests end themselves).
#
#   mark_run_processes              sets the mark for everything started after it
#   end_leftover_processes WHAT     names the marked processes still running after WHAT,
#                                   ends them, and fails when there were any

mark_run_processes() {
    ONDRELA_TEST_RUN="$$.$(date +%s%N)"
    export ONDRELA_TEST_RUN
}

# Fields 3 and 4 of /proc/PID/stat (state, parent), after the command name, which ends
# at the last ')'.
process_state_and_parent() {
    local line
    read -r line 2>/dev/null <"/proc/$1/stat" || return 1
    line=${line##*) }
    printf '%s\n' "${line% "${line#* * }"}"
}

# The marked processes, "PID STATE COMMAND" a line: all but this shell, the shells of
# this check (its descendants) and zombies.
marked_processes() {
    local file pid state parent up
    for file in $(grep -lzxF "ONDRELA_TEST_RUN=$ONDRELA_TEST_RUN" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        read -r state parent <<<"$(process_state_and_parent "$pid")" || continue
        [ -z "$state" ] || [ "$state" = Z ] && continue
        up=$pid
        while [ -n "$up" ] && [ "$up" -gt 1 ] && [ "$up" != "$$" ]; do
            read -r _ up <<<"$(process_state_and_parent "$up")" || up=
        done
        [ "$up" = "$$" ] && continue
        printf '%s %s %s\n' "$pid" "$state" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-200)"
    done
}

end_leftover_processes() {
    local what=$1 left='' waited
    # A moment for what is ending anyway (a terminal server on its way out).
    for waited in 1 2 3 4 5 6 7 8 9 10; do
        left=$(marked_processes)
        [ -z "$left" ] && return 0
        sleep 0.5
    done
    echo "processes that the tests left running after $what (now ended):" >&2
    sed 's/^/   /' <<<"$left" >&2
    local pid
    while read -r pid _; do
        kill -KILL "$pid" 2>/dev/null || true
    done <<<"$left"
    return 1
}
