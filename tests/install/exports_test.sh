#!/usr/bin/env bash
# The shared library exports the kit's C interface and nothing else: no mangled C++ names,
# no internal helpers, no runtime symbols.
set -euo pipefail
lib=$1
# C names of the kit's families: an optional one or two leading underscores, a prefix, '_', a name;
# and the timed-test harness, whose names carry no prefix. The market-data API's _ZeqApi_ and
# _ZeqAsyncApi_ names are C names, though they begin like mangled ones.
allowed='^(_{0,2}[A-Za-z][A-Za-z0-9]*_[A-Za-z0-9_]*|_charmap|(Multi)?(Concurrent|Thread)?TimerTest[0-9]?)$'
bad=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -vE "$allowed" | cat - <(nm -D --defined-only "$lib" | awk '{print $3}' | grep -E '^_Z' | grep -vE '^_Zeq(Async)?Api_') | grep -vE '^(_edata|_end|__bss_start|_init|_fini|__odr_asan\..*)$' || true)
if [ -n "$bad" ]; then
    echo "unexpected exported symbols:"
    echo "$bad"
    exit 1
fi
count=$(nm -D --defined-only "$lib" | wc -l)
echo "exports ok ($count symbols)"
