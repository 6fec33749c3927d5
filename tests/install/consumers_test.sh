#!/usr/bin/env bash
# Builds the README's minimal program against the installed kit the ways a customer links it:
# find_package(pev_api) and pkg-config, each with the shared and with the static library; then
# runs each build against a fresh order-server simulator, the one installed with the kit. Then the
# README's Python program: its records' layouts against the installed headers, and a run from a
# clean environment against the installed library and a fresh simulator.
#
#   consumers_test.sh BUILD_DIR README [EXTRA_CFLAGS]
set -euo pipefail
build_dir=$1
readme=$2
extra_cflags=${3:-}
work=$(mktemp -d)
# shellcheck source=examples/sim.sh
source "$(dirname "$0")/../../examples/sim.sh"
trap 'stopSims; rm -rf "$work"' EXIT

prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
order_sim=$prefix/bin/pev_order_sim

# The installed simulators tell their arguments: on -h, and with a refused argument.
for sim in pev_order_sim zeq_md_sim; do
    "$prefix/bin/$sim" -h | grep -q "^usage: $sim " || { echo "$sim -h: no usage"; exit 1; }
    status=0
    "$prefix/bin/$sim" bogus=1 2>"$work/refused.txt" || status=$?
    if [ "$status" -ne 2 ] || ! grep -q "^usage: $sim " "$work/refused.txt"; then
        echo "$sim bogus=1: status $status"
        cat "$work/refused.txt"
        exit 1
    fi
    # An empty host (the README's route on a machine without a non-loopback address) or one the
    # machine does not have (a documentation address) is refused in one line.
    for host in "" 203.0.113.7; do
        status=0
        timeout 10 "$prefix/bin/$sim" host="$host" >"$work/uri.txt" 2>"$work/refused.txt" || status=$?
        if [ "$status" -ne 2 ] || [ -s "$work/uri.txt" ] || [ "$(wc -l <"$work/refused.txt")" -ne 1 ] \
                || ! grep -q "^host=$host " "$work/refused.txt"; then
            echo "$sim host=$host: status $status"
            cat "$work/uri.txt" "$work/refused.txt"
            exit 1
        fi
    done
done
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
libdir=$(pkg-config --variable=libdir pev_api)

# The fenced block of the README between the marker comments of the given name.
readmeBlock() {
    awk -v name="$1" '$0 == "<!-- " name " begin -->" { on = 1; next }
        $0 == "<!-- " name " end -->" { on = 0 }
        on && !/^```/' "$readme"
}
mkdir "$work/src"
readmeBlock minimal-program >"$work/src/client.c"
readmeBlock minimal-config >"$work/client.conf.in"
readmeBlock python-program >"$work/client.py"
grep -q 'int main' "$work/src/client.c" || { echo "no minimal program in $readme"; exit 1; }
grep -q '^ordServer = ' "$work/client.conf.in" || { echo "no minimal configuration in $readme"; exit 1; }
grep -q '^def main' "$work/client.py" || { echo "no Python program in $readme"; exit 1; }

cflags="-std=c11 -Wall -Wextra -Werror $extra_cflags"
# shellcheck disable=SC2046,SC2086
cc $cflags "$work/src/client.c" -o "$work/pkgconfig_shared" $(pkg-config --cflags --libs pev_api) \
    -Wl,-rpath,"$libdir"
# The archive in place of the shared library: what it needs must come from the private fields.
# shellcheck disable=SC2046,SC2086
cc $cflags "$work/src/client.c" -o "$work/pkgconfig_static" $(pkg-config --cflags pev_api) \
    $(pkg-config --static --libs pev_api | sed 's/-lpev_api /-l:libpev_api.a /')

# A C-only project: its linker is the C driver, so the package must name the C++ runtime itself.
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(pev_consumer LANGUAGES C)
find_package(pev_api 1.0 CONFIG REQUIRED)
add_executable(cmake_shared client.c)
target_link_libraries(cmake_shared PRIVATE pev_api::pev_api)
add_executable(cmake_static client.c)
target_link_libraries(cmake_static PRIVATE pev_api::pev_api_static)
CMAKE
cmake -S "$work/src" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="$cflags" >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
mv "$work/cmake/cmake_shared" "$work/cmake/cmake_static" "$work/"

# A fresh simulator for the given program and the README's configuration with its URI.
startClientSim() {
    startSim "$work/sim.out" "$order_sim" user=customer1:pass123
    [ -n "$simUri" ] || { echo "the order-server simulator printed no URI"; exit 1; }
    sed "s#tcp://127.0.0.1:PORT#$simUri#" "$work/client.conf.in" >"$work/client.conf"
}

# The program's output, when it did not end with status 0, printed no confirmation (0x14), did
# not stop at the first trade (0x15) or logged an ERROR line.
checkClientRun() {
    local program=$1 status=$2
    # The README's configuration names a driver id: its log-on has nothing to warn about but the
    # client address it sets for loopback; and a run that worked has no failure to log.
    if [ "$status" -ne 0 ] || ! grep -q '^report 0x14' "$work/$program.out" \
            || [ "$(grep -c '^report 0x15' "$work/$program.out")" -ne 1 ] \
            || [ "$(grep '^report ' "$work/$program.out" | tail -n 1 | cut -c 1-11)" != 'report 0x15' ] \
            || grep -q 'driver id (HDD) have not been set' "$work/$program.out" \
            || grep -Eq ' ERROR +\[ *[0-9]+\] \(' "$work/$program.out"; then
        echo "$program against the simulator: status $status"
        cat "$work/$program.out"
        exit 1
    fi
}

# Without its configuration argument a program prints its usage and exits with 2, before any
# log-on.
checkUsage() {
    local program=$1
    shift
    local status=0
    "$@" >"$work/$program.usage" 2>&1 || status=$?
    if [ "$status" -ne 2 ] || ! grep -q '^usage: .* CONFIG_FILE$' "$work/$program.usage" \
            || grep -q 'log-on failed' "$work/$program.usage"; then
        echo "$program without arguments: status $status"
        cat "$work/$program.usage"
        exit 1
    fi
}

for program in pkgconfig_shared pkgconfig_static cmake_shared cmake_static; do
    checkUsage "$program" "$work/$program"
    needed=$(objdump -p "$work/$program" | awk '/NEEDED/ {print $2}')
    linksShared=no
    case "$needed" in *libpev_api.so*) linksShared=yes ;; esac
    case "$program:$linksShared" in
    *_shared:yes|*_static:no) ;;
    *) echo "$program: links the shared library: $linksShared"; exit 1 ;;
    esac

    startClientSim
    status=0
    timeout 120 "$work/$program" "$work/client.conf" >"$work/$program.out" 2>&1 || status=$?
    checkClientRun "$program" "$status"
    # A second run against the same simulator is given the first run's reports before its own,
    # all in its first wait: its callback must end that wait at the first run's trade.
    if [ "$program" = pkgconfig_shared ]; then
        status=0
        timeout 120 "$work/$program" "$work/client.conf" >"$work/$program.again.out" 2>&1 || status=$?
        checkClientRun "$program.again" "$status"
    fi
    stopSims
done

# The Python program's records, field by field (offset and size), as the installed headers lay
# them out.
cat >"$work/src/layout.c" <<'C'
#include <stddef.h>
#include <stdio.h>
#include "pev_api/pev_api_client_env.h"
#include "pev_api/pev_api_order.h"
#include "net/socket_message/socket_message.h"
#define SIZE(type) printf("%s size %zu\n", #type, sizeof(type))
#define FIELD(type, field) \
    printf("%s.%s %zu %zu\n", #type, #field, offsetof(type, field), sizeof(((type *) 0)->field))
int main(void) {
    SIZE(SMsgHead); SIZE(PevOrdReq); SIZE(PevApiClientEnv);
    FIELD(SMsgHead, msgFlag); FIELD(SMsgHead, msgId); FIELD(SMsgHead, status);
    FIELD(SMsgHead, detailStatus); FIELD(SMsgHead, msgSize);
    FIELD(PevOrdReq, clSeqNo); FIELD(PevOrdReq, mktId); FIELD(PevOrdReq, ordType);
    FIELD(PevOrdReq, bsType); FIELD(PevOrdReq, __ordReqFiller); FIELD(PevOrdReq, invAcctId);
    FIELD(PevOrdReq, securityId); FIELD(PevOrdReq, ordQty); FIELD(PevOrdReq, ordPrice);
    FIELD(PevOrdReq, origClOrdId); FIELD(PevOrdReq, userInfo); FIELD(PevOrdReq, __ordReqOrigSendTime);
    FIELD(PevApiClientEnv, ordChannel); FIELD(PevApiClientEnv, rptChannel); FIELD(PevApiClientEnv, qryChannel);
    return 0;
}
C
# shellcheck disable=SC2046,SC2086
cc $cflags "$work/src/layout.c" -o "$work/layout" $(pkg-config --cflags pev_api)
"$work/layout" | sort >"$work/layout_c.txt"
python=$(python3 -c 'import sys; print(sys.executable)')
"$python" - "$work/client.py" <<'PY' | sort >"$work/layout_py.txt"
import ctypes, importlib.util, sys
spec = importlib.util.spec_from_file_location("client", sys.argv[1])
client = importlib.util.module_from_spec(spec)
spec.loader.exec_module(client)
for record in (client.SMsgHead, client.PevOrdReq, client.PevApiClientEnv):
    print("%s size %d" % (record.__name__, ctypes.sizeof(record)))
    for name, _ in record._fields_:
        field = getattr(record, name)
        print("%s.%s %d %d" % (record.__name__, name, field.offset, field.size))
PY
if ! diff "$work/layout_c.txt" "$work/layout_py.txt"; then
    echo "the README's Python records differ from the installed headers (< C, > Python)"
    exit 1
fi

# A library built with a sanitizer needs its runtime loaded first: the interpreter is not built
# with it. The interpreter's own allocations are never freed at exit, so leaks are not looked for.
sanitizerEnv=()
runtime=$(ldd "$libdir/libpev_api.so" | awk '$1 ~ /^lib(asan|tsan)\.so/ { print $3 }')
if [ -n "$runtime" ]; then
    sanitizerEnv=(LD_PRELOAD="$runtime" ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
                  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
fi
checkUsage python env -i PATH="$(dirname "$python"):/usr/bin:/bin" PEV_API_LIB="$libdir/libpev_api.so" \
    "${sanitizerEnv[@]}" "$python" "$work/client.py"
runPython() {
    local out=$1 status=0
    timeout 120 env -i PATH="$(dirname "$python"):/usr/bin:/bin" PEV_API_LIB="$libdir/libpev_api.so" \
        "${sanitizerEnv[@]}" "$python" "$work/client.py" "$work/client.conf" >"$work/$out.out" 2>&1 || status=$?
    checkClientRun "$out" "$status"
}
startClientSim
runPython python
runPython python.again
stopSims
echo "consumers test passed"
