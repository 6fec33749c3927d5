# shellcheck shell=bash
# The shell side of the simulator programs, for scripts to source.
#
#   startSim OUT_FILE PROGRAM [ARG...]
#
# starts a simulator in the background with its standard output in OUT_FILE and waits (up to 30 s,
# for a loaded sanitizer build) for the URI it prints first; sets simPid and simUri (empty when
# none came).
startSim() {
    local out=$1
    shift
    : >"$out"
    "$@" >"$out" &
    # shellcheck disable=SC2034 # read by the sourcing script
    simPid=$!
    for _ in $(seq 600); do
        [ -s "$out" ] && break
        sleep 0.05
    done
    # shellcheck disable=SC2034 # read by the sourcing script
    simUri=$(head -n 1 "$out")
}
