# shellcheck shell=bash
# Starting the simulators (pev_order_sim, zeq_md_sim) from a script, for scripts to source.
#
#   startSim OUT_FILE PROGRAM [ARG...]
#
# starts a simulator in the background with its standard output in OUT_FILE and waits (up to 30 s,
# for a loaded machine) for the URI it prints first; sets simPid and simUri (empty when none came).
#
#   stopSims
#
# stops every simulator started so far and waits for it to end.
simPids=()
startSim() {
    local out=$1
    shift
    # Emptied first: a URI left from an earlier simulator must not be taken for this one's.
    : >"$out"
    "$@" >"$out" &
    simPid=$!
    simPids+=("$simPid")
    for _ in $(seq 600); do
        [ -s "$out" ] && break
        sleep 0.05
    done
    # shellcheck disable=SC2034 # read by the sourcing script
    simUri=$(head -n 1 "$out")
}

stopSims() {
    local pid
    for pid in "${simPids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${simPids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    simPids=()
}
