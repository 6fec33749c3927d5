#!/usr/bin/env bash
# The asynchronous order example against the order-server simulator, which drops the report
# connection once mid-stream: the example must see one reconnection and lose or repeat nothing.
set -euo pipefail
sim=$1
demo=$2
dir=$(mktemp -d)
# shellcheck source=examples/sim.sh
source "$(dirname "$0")/../../examples/sim.sh"
trap 'stopSims; rm -rf "$dir"' EXIT
startSim "$dir/sim.out" "$sim" user=customer1:pass123 selfQueryPort=1 dropRptAfter=1500
uri=$simUri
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
