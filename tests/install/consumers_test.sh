#!/usr/bin/env bash
# Builds the README's minimal program against the installed kit the ways a customer links it:
# find_package(pev_api) and pkg-config, each with the shared and with the static library; then
# runs each build against a fresh order-server simulator, the one installed with the kit.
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
grep -q 'int main' "$work/src/client.c" || { echo "no minimal program in $readme"; exit 1; }
grep -q '^ordServer = ' "$work/client.conf.in" || { echo "no minimal configuration in $readme"; exit 1; }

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

for program in pkgconfig_shared pkgconfig_static cmake_shared cmake_static; do
    needed=$(objdump -p "$work/$program" | awk '/NEEDED/ {print $2}')
    linksShared=no
    case "$needed" in *libpev_api.so*) linksShared=yes ;; esac
    case "$program:$linksShared" in
    *_shared:yes|*_static:no) ;;
    *) echo "$program: links the shared library: $linksShared"; exit 1 ;;
    esac

    startSim "$work/sim.out" "$order_sim" user=customer1:pass123
    [ -n "$simUri" ] || { echo "the order-server simulator printed no URI"; exit 1; }
    sed "s#tcp://127.0.0.1:PORT#$simUri#" "$work/client.conf.in" >"$work/client.conf"
    status=0
    timeout 120 "$work/$program" "$work/client.conf" >"$work/$program.out" 2>&1 || status=$?
    stopSims
    # The README's configuration names a driver id: its log-on has nothing to warn about but the
    # client address it sets for loopback.
    if [ "$status" -ne 0 ] || ! grep -q '^report 0x14' "$work/$program.out" \
            || grep -q 'driver id (HDD) have not been set' "$work/$program.out"; then
        echo "$program against the simulator: status $status"
        cat "$work/$program.out"
        exit 1
    fi
done
echo "consumers test passed"
