#!/usr/bin/env bash
# Installs the kit into a scratch prefix and compiles its installed headers as customers' programs
# meet them: with gcc and clang, warnings as errors, as C11 and as C++11, C++14, C++17 and C++20;
# and checks that they define no macro outside the kit's own names.
#
# One program per API compiles with only that API's headers (tests/install/api_programs).
#
# Every C header (.h) compiles alone (twice included) with gcc as C11, C++11 and C++17: C++17 is
# where the inline C++ helpers start, so the two C++ runs see each header without and with them.
# The helpers, the `_`-named .hpp files that those headers include from C++17 on, are C++17 and
# later only: they compile alone as C++17 and C++20 with both compilers. Then one program of
# every header compiles with each compiler as C11, and as each C++ standard with branch hints of
# its own named likely and unlikely and, from C++17, the inline waits around its own handler. A
# header alone is the same text for gcc and clang, so clang sees every header's text under every
# standard in those programs, at the cost of one run each instead of one per header.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
INC="$(pkg-config --variable=includedir pev_api)/pev_api"
WORK="$prefix/headers_test"
export INC WORK
mkdir -p "$WORK/alone" "$WORK/helpers"

c_compilers=(gcc)
cxx_compilers=(g++)
if command -v clang >/dev/null && command -v clang++ >/dev/null; then
    c_compilers+=(clang)
    cxx_compilers+=(clang++)
elif [ "${CI:-}" = true ]; then
    echo "clang is missing (.ci/install-deps installs it)"
    exit 1
else
    echo "clang not found: the headers are checked with gcc only"
fi

# The installed headers, the C ones and the C++ helpers they include, in a fixed order.
(cd "$INC" && find . -name '*.h' | sed 's|^\./||' | LC_ALL=C sort) >"$WORK/headers.txt"
(cd "$INC" && find . -name '*.hpp' | sed 's|^\./||' | LC_ALL=C sort) >"$WORK/helpers.txt"
if [ ! -s "$WORK/headers.txt" ] || [ ! -s "$WORK/helpers.txt" ]; then
    echo "no headers installed under $INC"
    exit 1
fi
# A helper is told from a C header by its name, as the README tells them apart.
if grep -v '\(^\|/\)_[^/]*\.hpp$' "$WORK/helpers.txt"; then
    echo "installed C++ headers without the helpers' leading _ (above)"
    exit 1
fi

# One source per header and language: the header twice (its include guard must hold) and a
# declaration, which ISO C asks of a translation unit.
while read -r header; do
    id=$(printf '%s' "$header" | tr -c 'A-Za-z0-9' '_')
    printf '#include "%s"\n#include "%s"\nint anchor_%s;\n' "$header" "$header" "$id" >"$WORK/alone/$id.c"
    cp "$WORK/alone/$id.c" "$WORK/alone/$id.cpp"
done <"$WORK/headers.txt"
while read -r header; do
    id=$(printf '%s' "$header" | tr -c 'A-Za-z0-9' '_')
    printf '#include "%s"\nint anchor_%s;\n' "$header" "$id" >"$WORK/helpers/$id.cpp"
done <"$WORK/helpers.txt"

sed 's/.*/#include "&"/' "$WORK/headers.txt" >"$WORK/every_header.h"
cat >"$WORK/own_hints.cpp" <<'CXX'
// A program with branch hints of its own: a macro before the kit's headers, functions after them.
#define likely(x) __builtin_expect(!!(x), 1)
#include "every_header.h"
#undef likely
static inline bool likely(bool value) { return value; }
static inline bool unlikely(bool value) { return value; }
int main() { return likely(true) && !unlikely(false) ? 0 : 1; }

#if __cplusplus >= 201703L
// The inline waits, instantiated around a handler of the program's own.
int waitWithOwnHandler(SSessionInfo *pSession, SChannelGroup *pGroup) {
    auto handler = [](SSessionInfo *, SMsgHead *, void *) { return 0; };
    SSessionInfo *pFailed = nullptr;
    return __ZeqApi_WaitOnUdpMsg(pSession, 0, 1, handler) + __ZeqApi_OnUdpSelectEvent(pSession, handler)
            + __ZeqApi_WaitOnTcpChannelGroup(pGroup, 0, 1, handler, &pFailed)
            + __ZeqApi_WaitOnTcpChannelGroupCompressible(pGroup, 0, 1, handler, &pFailed)
            + __ZeqApi_WaitOnUdpChannelGroup(pGroup, 0, 1, handler, &pFailed)
            + __PevApi_WaitOnChannelGroup(pGroup, 0, handler, &pFailed);
}
#endif
CXX
printf '#include "every_header.h"\nint anchor;\n' >"$WORK/every_header.c"

# One program per API, which includes only that API's headers and uses what their comments, the
# README and the examples have a program use: an undeclared name fails in C11 as it does in C++.
api_programs=$(cd "$(dirname "$0")/api_programs" && pwd)

# compile STD COMPILER SOURCE...: one compiler run over a batch; its diagnostics on failure.
compile() {
    local std=$1 cc=$2
    shift 2
    "$cc" -std="$std" -Wall -Wextra -Werror -pedantic -fsyntax-only -I"$INC" -I"$WORK" "$@" \
        >"$WORK/log.$$" 2>&1 || { echo "FAILED $cc -std=$std:"; cat "$WORK/log.$$"; return 1; }
}
export -f compile

# batch STD COMPILER SOURCE...: lines of a few sources each, so that the runs spread over the CPUs.
batch() {
    local std=$1 cc=$2
    shift 2
    printf '%s\n' "$@" | xargs -n 8 echo "$std" "$cc"
}

{
    for cc in "${c_compilers[@]}"; do
        echo "c11 $cc $WORK/every_header.c"
    done
    for cxx in "${cxx_compilers[@]}"; do
        batch c++17 "$cxx" "$WORK"/helpers/*.cpp
        batch c++20 "$cxx" "$WORK"/helpers/*.cpp
        for std in c++11 c++14 c++17 c++20; do
            echo "$std $cxx $WORK/own_hints.cpp"
        done
    done
    for program in "$api_programs"/*.c; do
        for cc in "${c_compilers[@]}"; do
            echo "c11 $cc -Werror=implicit-function-declaration $program"
        done
        for cxx in "${cxx_compilers[@]}"; do
            echo "c++11 $cxx -x c++ $program"
        done
    done
    batch c11 gcc "$WORK"/alone/*.c
    batch c++11 g++ "$WORK"/alone/*.cpp
    batch c++17 g++ "$WORK"/alone/*.cpp
} >"$WORK/jobs.txt"
start=$SECONDS
if ! xargs -L 1 -P "$(nproc)" bash -c 'compile "$@"' _ <"$WORK/jobs.txt"; then
    echo "installed headers failed to compile"
    exit 1
fi
echo "$(wc -l <"$WORK/headers.txt") headers and $(wc -l <"$WORK/helpers.txt") C++ helpers compiled" \
    "(${c_compilers[*]} ${cxx_compilers[*]}) in $((SECONDS - start)) s"

# The macros the kit's own files define (the C library's and the compiler's are theirs): header
# guards and names under the kit's prefixes, the module prefixes of its functions upper-cased.
allowed='^(__)?(PEV|ZEQ|NUV|SLOG|SLOGCFG|SASYNCLOG|SCFG|SGENERAL_CLIENT|SRINGBUF|SENDPOINT|SENV|SMUTEX|SMFP|SMSG'
allowed+='|SFILE|SCPU|SDES|SDATABUF|SSKIPLIST|STTREE|SPROC|SNET|SMD5|SMACRO|SBASE64|DBF|LATENCY_STATS|SUBCMD'
allowed+='|TIMER_TEST)_[A-Z0-9_]+$'
configs=()
for cc in "${c_compilers[@]}"; do
    configs+=("$cc c11 c")
done
for cxx in "${cxx_compilers[@]}"; do
    configs+=("$cxx c++11 cpp" "$cxx c++17 cpp" "$cxx c++20 cpp")
done
for config in "${configs[@]}"; do
    read -r cc std ext <<<"$config"
    cp "$WORK/every_header.c" "$WORK/macros.$ext"
    defined=$("$cc" -std="$std" -I"$INC" -dD -E "$WORK/macros.$ext" | awk -v root="$INC/" '
        /^# [0-9]+ "/ { file = $3; gsub(/"/, "", file); next }
        /^#define / && index(file, root) == 1 { name = $2; sub(/\(.*/, "", name); print name }' | LC_ALL=C sort -u)
    [ -n "$defined" ] || { echo "no macro found in the headers ($cc -std=$std)"; exit 1; }
    stray=$(grep -Ev "$allowed" <<<"$defined" || true)
    if [ -n "$stray" ]; then
        echo "the installed headers define macros outside the kit's names ($cc -std=$std):" "${stray//$'\n'/ }"
        exit 1
    fi
done
echo "headers test passed"
