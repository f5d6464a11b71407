# The stages' frame: each stage's whole output goes to one log file, and the
# terminal gets one line per stage, with its time.
log=$root/build-windows/windows.log
mkdir -p "$(dirname "$log")"
: >"$log"

# Seconds as "5 min 36 s" or "48 s".
took() {
    local s=$1
    if ((s >= 60)); then
        echo "$((s / 60)) min $((s % 60)) s"
    else
        echo "$s s"
    fi
}

# run_stage WHAT COMMAND...: runs COMMAND (a function of these scripts, under
# set -e) with its output in the log, and leaves its status in stage_status.
# On a failure shows the stage's last lines of the log.
stage_status=0
run_stage() {
    local what=$1 start=$SECONDS first
    shift
    first=$(($(wc -l <"$log") + 1))
    printf 'windows: %s ... ' "$what"
    echo "=== windows: $what" >>"$log"
    # A plain command, not one inside an if, && or ||, where bash would
    # ignore set -e within COMMAND.
    set +e
    (set -e; "$@") >>"$log" 2>&1
    stage_status=$?
    set -e
    if ((stage_status)); then
        echo "FAILED after $(took $((SECONDS - start)))"
        echo "windows: the stage's last lines of $log:" >&2
        tail -n +"$first" "$log" | tail -n 80 >&2
    else
        echo "$(took $((SECONDS - start)))"
    fi
}

# stage WHAT COMMAND...: a stage the build cannot go on without.
stage() {
    run_stage "$@"
    ((stage_status == 0)) || exit 1
}

# check WHAT COMMAND...: a test stage; a failure is counted and the next
# check runs.
failed=0
check() {
    run_stage "$@"
    ((stage_status == 0)) || failed=1
}
