#!/usr/bin/env bash
# Installs the kit into a scratch prefix and builds a C program against it through pkg-config.
set -euo pipefail
build_dir=$1
extra_cflags=${2:-}
source_dir=$3
prefix=$(realpath -ms "$(mktemp -d)")
trap 'rm -rf "$prefix" "$prefix.moved"' EXIT

# Given as the main job gives it, relative to the current folder, and here with a trailing slash:
# the pkg-config file still names the prefix as a clean absolute path.
(cd "$(dirname "$prefix")" && cmake --install "$build_dir" --prefix "$(basename "$prefix")/" >/dev/null)
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
libdir=$(pkg-config --variable=libdir pev_api)

# kit_flags DIR [PKG-CONFIG OPTION...]: the flags name the kit's include and library folders in
# DIR, and every path under DIR is clean (no ., .. or empty step).
kit_flags() {
    local dir=$1 flag path found=0
    shift
    for flag in $(pkg-config "$@" --cflags --libs pev_api); do
        case "$flag" in -I* | -L*) path=${flag:2} ;; *) continue ;; esac
        if [ "$path" = "$dir/include/pev_api" ] || [ "$path" = "$dir/lib" ]; then
            found=$((found + 1))
        fi
        case "$path" in "$dir"*) [ "$(realpath -ms "$path")" = "$path" ] || return 1 ;; esac
    done
    [ "$found" -eq 2 ]
}
if [ "$libdir" != "$prefix/lib" ] || ! kit_flags "$prefix"; then
    echo "pkg-config gives libdir $libdir and flags $(pkg-config --cflags --libs pev_api) for $prefix"
    exit 1
fi
# The sample configurations of the testers and their order file, where the testers never look for
# them; and nothing else: a sample of a program that is not installed would only puzzle.
samples="pev_orders.txt pev_tester.conf zeq_tester.conf"
for sample in $samples; do
    cmp -s "$source_dir/examples/$sample" "$prefix/share/pev_api/examples/$sample" \
        || { echo "sample $sample is not installed in $prefix/share/pev_api/examples"; exit 1; }
done
installed=$(cd "$prefix/share/pev_api/examples" && LC_ALL=C ls | tr '\n' ' ')
[ "$installed" = "$samples " ] || { echo "$prefix/share/pev_api/examples holds $installed"; exit 1; }

cat > "$prefix/client.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "log/nuv_log.h"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_session_ctrl.h"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_async_api.h"

/* The asynchronous market-data side from C: a context without queue whose built-in query is
 * off, and a local subscription list of the caller's own. */
static int zeqAsync(void) {
    SAsyncContext *pContext = ZeqAsyncApi_CreateContextSimple(NULL, NULL, 0);
    ZeqSubscribeList *pList = malloc(sizeof(ZeqSubscribeList));
    ZeqMktDataRequestReq req;
    ZeqMktDataRequestRsp rsp;
    ZeqSubscribeResult result;
    SSocketChannelInfo channel;
    int ok;
    if (!pContext || !pList) {
        return 0;
    }
    memset(&req, 0, sizeof(req));
    memset(&channel, 0, sizeof(channel));
    req.sseStockFlag = 1;
    ok = ZeqAsyncApi_QueryTrdSessionStatus(pContext, 1, 1, NULL) == -1 && ZeqApi_GetLastError() == 1
            && ZeqSubscribeList_ResetSubscribeInfo(pList)
            && ZeqSubscribeHelper_DealSubscribeRequest(&channel, "c", &req, NULL, 0, pList, &rsp, &result) == 0
            && rsp.sseStockSubscribed == -1;
    free(pList);
    ZeqAsyncApi_ReleaseContext(pContext);
    return ok;
}

int main(void) {
    const SLogLevel *pLevel = SLog_GetLogLevel("bz_warn");
    if (!pLevel || pLevel->level != 6) {
        return 1;
    }
    /* The market-data side from C: its records, its texts, and a session that never connected. */
    SSessionInfo session;
    memset(&session, 0, sizeof(session));
    if (sizeof(ZeqMktDataSnapshot) != 856 || strcmp(ZeqApi_GetErrorMsg(1001), "报文格式错误") != 0
            || ZeqApi_SendHeartbeat(&session) != 0 || ZeqApi_GetLastError() != 22) {
        return 2;
    }
    if (!zeqAsync()) {
        return 3;
    }
    printf("%s\n", pLevel->name);
    return 0;
}
C
# shellcheck disable=SC2046,SC2086
cc -std=c11 -Wall -Wextra -Werror $extra_cflags "$prefix/client.c" -o "$prefix/client" \
    $(pkg-config --cflags --libs pev_api) -Wl,-rpath,"$libdir"
out=$("$prefix/client")
[ "$out" = "BZWRN" ] || { echo "unexpected output: $out"; exit 1; }
for f in "$libdir/libpev_api.so" "$libdir/libpev_api.a"; do
    [ -e "$f" ] || { echo "missing $f"; exit 1; }
done
# A C++ caller compiles the order API's inline group wait around its own handler from the
# installed headers alone, in C++17, the first standard that has it.
cat > "$prefix/group_wait.cpp" <<'CXX'
#include "pev_api/pev_api_report.h"

int main() {
    SChannelGroup group;
    PevApi_InitChannelGroup(&group);
    int calls = 0;
    SSessionInfo *pFailed = nullptr;
    const int32_t ret = __PevApi_WaitOnChannelGroup(&group, 10, [&calls](SSessionInfo *, SMsgHead *, void *) {
        ++calls;
        return 0;
    }, &pFailed);
    return ret == -110 && calls == 0 && !pFailed ? 0 : 1;
}
CXX
# shellcheck disable=SC2046,SC2086
c++ -std=c++17 -Wall -Wextra -Werror $extra_cflags "$prefix/group_wait.cpp" -o "$prefix/group_wait" \
    $(pkg-config --cflags --libs pev_api) -Wl,-rpath,"$libdir"
"$prefix/group_wait" || { echo "inline group wait failed"; exit 1; }
# The market-data JSON codec from C: a tick trade to JSON and back, and the dispatcher's copy.
cat > "$prefix/zeq_codec.c" <<'C'
#include <string.h>
#include "codec/zeq_json_parser.h"
#include "codec/zeq_protocol_parser.h"

int main(void) {
    ZeqL2Trade trade, back;
    memset(&trade, 0, sizeof(trade));
    trade.exchId = 2;
    trade.mdProductType = 1;
    strcpy(trade.SecurityID, "000001");
    trade.ExecType = 'F';
    trade.TradeQty = 300;
    SMsgHead head = {1, 22, 0, 0, (int32_t) sizeof(trade)};
    char text[1024];
    if (ZeqParser_EncodeRsp(&head, &trade, text, sizeof(text), "c", 0) != text || head.msgSize <= 0) {
        return 1;
    }
    if (ZeqJsonParser_DecodeRsp(&head, text, &back) != &back || head.msgSize != (int32_t) sizeof(back)
            || back.TradeQty != 300 || back.ExecType != 'F' || strcmp(back.SecurityID, "000001") != 0) {
        return 2;
    }
    head.msgFlag = 0;
    return ZeqParser_EncodeRsp(&head, &trade, text, 8, "c", 1) == NULL
            && strcmp(ZeqParser_GetMdStreamIdString(2, 20), "010") == 0 ? 0 : 3;
}
C
# shellcheck disable=SC2046,SC2086
cc -std=c11 -Wall -Wextra -Werror $extra_cflags "$prefix/zeq_codec.c" -o "$prefix/zeq_codec" \
    $(pkg-config --cflags --libs pev_api) -Wl,-rpath,"$libdir"
"$prefix/zeq_codec" || { echo "market-data JSON codec from C failed: $?"; exit 1; }
# Bindings load the library at run time: it must load with dlopen into a program that does not
# link it, started with a clean environment, and so must not need static thread-local storage.
so="$libdir/libpev_api.so"
if readelf -d "$so" | grep -q STATIC_TLS; then
    echo "$so carries the STATIC_TLS flag"
    exit 1
fi
tls=$(readelf -lW "$so" | awk '$1 == "TLS" {print $6}')
if [ -n "$tls" ] && [ $((tls)) -ge 1024 ]; then
    echo "$so has $((tls)) bytes of thread-local storage"
    exit 1
fi
cat > "$prefix/dlopen_client.c" <<'C'
#include <dirent.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int openFdCount(void) {
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dir && readdir(dir)) {
        ++count;
    }
    if (dir) {
        closedir(dir);
    }
    return count;
}

/* A log line to a file leaves no descriptor open, and neither does unloading the library. */
static int logsToFile(void *pLib, const char *pPath) {
    int32_t (*fnLogger)(void *, const char *, const void *, const char *, int32_t) = NULL;
    uint64_t appender[256];     /* room for an appender record, all zero: no size limit */
    memset(appender, 0, sizeof(appender));
    *(void **) &fnLogger = dlsym(pLib, "SLog_FileRollingLoggerImpl");
    return fnLogger && fnLogger(appender, pPath, NULL, "line\n", 5) == 0;
}

int main(int argc, char **argv) {
    const char *(*fnErrorMsg)(int32_t) = NULL;
    const int fdsBefore = openFdCount();
    void *pLib = argc > 2 ? dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) : NULL;
    if (!pLib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    *(void **) &fnErrorMsg = dlsym(pLib, "ZeqApi_GetErrorMsg");
    if (!fnErrorMsg || strcmp(fnErrorMsg(1001), "报文格式错误") != 0) {
        return 2;
    }
    if (!logsToFile(pLib, argv[2])) {
        return 4;
    }
    if (dlclose(pLib) != 0) {
        return 3;
    }
    return openFdCount() == fdsBefore ? 0 : 5;
}
C
# The sanitizer builds instrument the library, and their run-time must come first: the program
# is built with the same flags, but does not link the library.
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -Werror $extra_cflags "$prefix/dlopen_client.c" -o "$prefix/dlopen_client" -ldl
env -i "$prefix/dlopen_client" "$so" "$prefix/dlopen_client.log" \
    || { echo "loading $so with dlopen failed: $?"; exit 1; }
soname=$(objdump -p "$libdir/libpev_api.so" | awk '/SONAME/ {print $2}')
[ "$soname" = "libpev_api.so.1" ] || { echo "unexpected SONAME: $soname"; exit 1; }
# The programs install beside the library and find it from there.
for tool in pev_strerror zeq_strerror; do
    out=$("$prefix/bin/$tool" 22) || { echo "$tool failed"; exit 1; }
    case "$out" in "==> errno [22] is : ['"*) ;; *) echo "unexpected $tool output: $out"; exit 1 ;; esac
done
status=0
"$prefix/bin/pev_tester" ord -h 2>"$prefix/usage.txt" || status=$?
[ "$status" -eq 234 ] && grep -q '^Usage: pev_tester ord \[options\]' "$prefix/usage.txt" \
    || { echo "pev_tester ord -h: status $status"; cat "$prefix/usage.txt"; exit 1; }
# A moved tree: pkg-config takes the prefix from the file's new place when asked to.
mv "$prefix" "$prefix.moved"
moved="$prefix.moved"
export PKG_CONFIG_PATH="$moved/lib/pkgconfig"
flags=$(pkg-config --define-prefix --cflags --libs pev_api)
kit_flags "$moved" --define-prefix || { echo "pkg-config --define-prefix gives $flags for $moved"; exit 1; }
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -Werror $extra_cflags "$moved/client.c" -o "$moved/client_moved" $flags \
    -Wl,-rpath,"$moved/lib"
out=$("$moved/client_moved")
[ "$out" = "BZWRN" ] || { echo "unexpected output of the program built in the moved tree: $out"; exit 1; }
echo "install test passed"
