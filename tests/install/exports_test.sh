#!/usr/bin/env bash
# The shared library exports the kit's C interface and nothing else: no mangled C++ names,
# no internal helpers, no runtime symbols.
set -euo pipefail
lib=$1
allowed='^(_?_?(S[A-Z][A-Za-z0-9]*|Pev[A-Za-z0-9]*|Zeq[A-Za-z0-9]*|NuvErrno|SubCmd|JsonParser|APACHE_Base64[A-Za-z0-9]*|MD5C?|DbfHelper|NUV)_[A-Za-z0-9_]*|__NUV_[A-Za-z0-9_]*|__ERRS_[A-Za-z0-9_]*|_SLog_[A-Za-z0-9_]*|APACHE_Base64[A-Za-z0-9_]*|MD5[A-Za-z0-9_]*|_charmap)$'
bad=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -vE "$allowed" | grep -vE '^(_edata|_end|__bss_start|_init|_fini|__odr_asan\..*)$' || true)
if [ -n "$bad" ]; then
    echo "unexpected exported symbols:"
    echo "$bad"
    exit 1
fi
count=$(nm -D --defined-only "$lib" | wc -l)
echo "exports ok ($count symbols)"
