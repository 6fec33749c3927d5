#!/usr/bin/env bash
# The asynchronous order example against the order-server simulator, which drops the report
# connection once mid-stream: the example must see one reconnection and lose or repeat nothing.
set -euo pipefail
sim=$1
demo=$2
dir=$(mktemp -d)
simPid=
trap '[ -n "$simPid" ] && kill "$simPid" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
"$sim" user=customer1:pass123 selfQueryPort=1 dropRptAfter=1500 >"$dir/sim.out" &
simPid=$!
for _ in $(seq 200); do
    [ -s "$dir/sim.out" ] && break
    sleep 0.05
done
uri=$(head -n 1 "$dir/sim.out")
cat >"$dir/demo.conf" <<CONF
[log]
log.root_category = WARN, console
[console]
log.mode = CONSOLE
[pev_client]
ordServer = $uri
rptServer = $uri
username = customer1
password = pass123
heartBtInt = 30
[pev_client.async_api]
isAsyncCallbackAble = yes
isBusyPollAble = no
isBuiltinQueryable = yes
asyncQueueSize = 10000
CONF
out=$("$demo" "$dir/demo.conf" 500)
echo "$out"
grep -q "^orders: 2000, reports: 6000, reconnects: 1, missing: 0, duplicated: 0$" <<<"$out"
