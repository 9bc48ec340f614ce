#!/usr/bin/env bash
# tools/object_gateway.sh - a throwaway S3 object store for the integration tests and the
# benchmark: Ceph's RADOS Gateway from Debian's packages (ceph-mon, ceph-osd, radosgw; installed
# by scripts/install-deps.sh) as one node on loopback: a monitor, one OSD keeping objects in RAM
# (memstore) and radosgw (beast frontend). No systemd; config, data and logs in $CEPH_RGW_DIR.
# Ceph's internal auth is "none"; S3 requests are still verified by radosgw (Signature V4).
#
# Usage:
#   object_gateway.sh [start]  wipe $CEPH_RGW_DIR, start mon, osd and radosgw, create the S3 user,
#                              print the endpoint and credentials (also written to $CEPH_RGW_DIR/env)
#   object_gateway.sh stop     SIGTERM the recorded daemons one at a time (rgw, osd, mon), SIGKILL
#                              after 10 s each
#   object_gateway.sh kill     SIGKILL the recorded daemons at once
#   object_gateway.sh status
#   object_gateway.sh logtail  the last lines of every log, for a start that failed
# Environment (all optional):
#   CEPH_RGW_DIR    working dir, wiped on start  (default /tmp/morvane-rgw)
#   MON_PORT        monitor port (msgr2)         (default 13300)
#   RGW_PORT        S3 HTTP port on 127.0.0.1    (default 17480)
#   S3_ACCESS_KEY   (default TESTACCESSKEY0000001)
#   S3_SECRET_KEY   (default testsecretkey000000000000000000000000001)
#   START_TIMEOUT   seconds allowed for the whole start (default 120)
#   MEMSTORE_BYTES  OSD capacity (default 1 GiB; objects are kept in RAM)
set -euo pipefail

DIR=${CEPH_RGW_DIR:-/tmp/morvane-rgw}
MON_PORT=${MON_PORT:-13300}
RGW_PORT=${RGW_PORT:-17480}
AK=${S3_ACCESS_KEY:-TESTACCESSKEY0000001}
SK=${S3_SECRET_KEY:-testsecretkey000000000000000000000000001}
START_TIMEOUT=${START_TIMEOUT:-120}
MEMSTORE_BYTES=${MEMSTORE_BYTES:-1073741824}
CONF=$DIR/ceph.conf
CEPH=(ceph -c "$CONF" --connect-timeout 5)

log() { printf '[object-gateway %s] %s\n' "$(date +%T)" "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }
elapsed() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

case "$DIR" in /|/tmp|/tmp/|"$HOME"|"$HOME"/) die "refusing to use CEPH_RGW_DIR=$DIR (it is wiped on start)";; esac

# running PID: true while PID exists and is not a zombie. A daemon that has exited stays a zombie until
# its parent (after the start script exits: PID 1 or a subreaper) reaps it; on this machine PID 1 takes
# ~1.7 s to reap, so "kill -0" would report an exited daemon as alive.
running() { local s; s=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1); [ -n "$s" ] && [ "$s" != Z ]; }

recorded_pids() {  # prints "name pid" for each recorded daemon that is still alive
  local name pid
  for name in rgw osd mon; do
    [ -f "$DIR/pids/$name" ] || continue
    pid=$(cat "$DIR/pids/$name")
    running "$pid" && echo "$name $pid"
  done
  return 0
}

stop_all() {  # graceful, in order; bounded; touches only the recorded PIDs
  [ -d "$DIR/pids" ] || return 0
  local t=$EPOCHREALTIME name pid deadline n=0
  while read -r name pid; do
    kill -TERM "$pid" 2>/dev/null || true
    deadline=$((SECONDS + 10))
    while running "$pid" && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    if running "$pid"; then log "$name ($pid) still alive 10 s after SIGTERM: SIGKILL"; kill -KILL "$pid" 2>/dev/null || true; fi
    n=$((n + 1))
  done < <(recorded_pids)
  rm -f "$DIR"/pids/{rgw,osd,mon}
  [ $n -gt 0 ] && log "stopped $n daemon(s) in $(elapsed "$t") s"
  return 0
}

kill_all() {
  [ -d "$DIR/pids" ] || return 0
  local name pid pids=() deadline
  while read -r name pid; do kill -KILL "$pid" 2>/dev/null || true; pids+=("$pid"); done < <(recorded_pids)
  deadline=$((SECONDS + 5))
  for pid in "${pids[@]}"; do while running "$pid" && [ $SECONDS -lt $deadline ]; do sleep 0.05; done; done
  rm -f "$DIR"/pids/{rgw,osd,mon}
  log "killed ${#pids[@]} daemon(s)"
}

case "${1:-start}" in
  stop) stop_all; exit 0 ;;
  kill) kill_all; exit 0 ;;
  status) out=$(recorded_pids); [ -n "$out" ] && echo "$out" || echo "not running"; exit 0 ;;
  logtail) for f in "$DIR"/log/*; do [ -f "$f" ] && { echo "== $f"; tail -n 15 "$f"; }; done; exit 0 ;;
  start) ;;
  *) die "usage: $0 [start|stop|kill|status|logtail]" ;;
esac

T0=$EPOCHREALTIME
START_DEADLINE=$((SECONDS + START_TIMEOUT))
trap 'rc=$?; if [ $rc -ne 0 ]; then log "start failed (logs in $DIR/log); stopping what was started"; kill_all; fi' EXIT

# wait_for SECS WHAT CMD...: poll CMD every 0.25 s for at most SECS (and never past START_TIMEOUT)
wait_for() {
  local secs=$1 what=$2 deadline start=$SECONDS; shift 2
  deadline=$((SECONDS + secs)); [ $deadline -gt $START_DEADLINE ] && deadline=$START_DEADLINE
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && die "timed out after $((SECONDS - start)) s waiting for $what (START_TIMEOUT=$START_TIMEOUT)"
    sleep 0.25
  done
}

# start_daemon NAME EXE ARGS...: run the daemon in foreground mode (-f), detached into its own session.
# From a non-interactive script the child is not a process-group leader, so setsid does not fork and
# $! is the daemon's own PID; checked below through /proc.
start_daemon() {
  local name=$1 exe=$2 pid; shift
  setsid "$@" </dev/null >>"$DIR/log/$name.stdout" 2>&1 &
  pid=$!
  disown "$pid"
  echo "$pid" >"$DIR/pids/$name"
  sleep 0.1
  [ "$(cat /proc/$pid/comm 2>/dev/null)" = "${exe:0:15}" ] || die "$name: pid $pid is not $exe (exited early? see $DIR/log)"
}
alive() { running "$(cat "$DIR/pids/$1")" || die "$1 died (see $DIR/log)"; }

# ---- from scratch: stop leftovers recorded in this dir, wipe it --------------------------------
stop_all
port_busy() { timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }
for port in "$MON_PORT" "$RGW_PORT"; do port_busy "$port" && die "127.0.0.1:$port is already in use (set MON_PORT / RGW_PORT)"; done
rm -rf "$DIR"
mkdir -p "$DIR"/{pids,log,run,crash,mon.a,osd.0,rgw}

FSID=$(cat /proc/sys/kernel/random/uuid)
cat >"$CONF" <<EOF
[global]
fsid = $FSID
mon_host = [v2:127.0.0.1:$MON_PORT]
public_addr = 127.0.0.1
cluster_addr = 127.0.0.1
ms_bind_msgr1 = false
ms_bind_msgr2 = true
auth_cluster_required = none
auth_service_required = none
auth_client_required = none
run_dir = $DIR/run
admin_socket = $DIR/run/\$name.asok
pid_file = $DIR/run/\$name.pid
log_file = $DIR/log/\$name.log
crash_dir = $DIR/crash
keyring = $DIR/keyring
osd_objectstore = memstore
memstore_device_bytes = $MEMSTORE_BYTES
osd_pool_default_size = 1
osd_pool_default_min_size = 1
osd_pool_default_pg_num = 8
osd_pool_default_pgp_num = 8
osd_pool_default_pg_autoscale_mode = off
osd_crush_chooseleaf_type = 0
mon_allow_pool_size_one = true
mon_allow_pool_delete = true
mon_max_pg_per_osd = 1000
mon_warn_on_pool_no_redundancy = false
mon_warn_on_insecure_global_id_reclaim = false
mon_warn_on_insecure_global_id_reclaim_allowed = false

[mon]
mon_data = $DIR/mon.\$id
mon_data_avail_warn = 2
mon_data_avail_crit = 1
# Each monitor update (pool create, application enable, ...) waits paxos_propose_interval (1 s by
# default). radosgw makes ~10 of them one after another on first start and on the first bucket
# create: 13.9 s to ready with the default, ~3.5 s with this.
paxos_propose_interval = 0.05
paxos_min_wait = 0.01

[osd]
osd_data = $DIR/osd.\$id
osd_class_load_list = *
osd_class_default_list = *

[client.rgw.gw]
# radosgw's built-in default is ms_mon_client_mode = secure, which auth "none" cannot provide
# (symptom: "get_initial_auth_request returned -13" every 3 s in the rgw log, never ready).
ms_mon_client_mode = crc
rgw_frontends = beast endpoint=127.0.0.1:$RGW_PORT
rgw_data = $DIR/rgw
rgw_thread_pool_size = 64
EOF

# ---- monitor -------------------------------------------------------------------------------------
monmaptool --create --fsid "$FSID" --addv a "[v2:127.0.0.1:$MON_PORT]" "$DIR/monmap" >"$DIR/log/monmaptool.out" 2>&1 \
  || die "monmaptool failed: $(cat "$DIR/log/monmaptool.out")"
ceph-mon -c "$CONF" -i a --mkfs --monmap "$DIR/monmap" >"$DIR/log/mon.mkfs" 2>&1 \
  || die "ceph-mon --mkfs failed: $(cat "$DIR/log/mon.mkfs")"
start_daemon mon ceph-mon -c "$CONF" -i a -f
wait_for 30 "monitor on 127.0.0.1:$MON_PORT" timeout 10 "${CEPH[@]}" mon stat
alive mon
log "mon up ($(elapsed "$T0") s)"

# ---- OSD (memstore) ------------------------------------------------------------------------------
OSD_UUID=$(cat /proc/sys/kernel/random/uuid)
OSD_ID=$(timeout 20 "${CEPH[@]}" osd new "$OSD_UUID" 2>"$DIR/log/osd.new") || die "ceph osd new failed: $(cat "$DIR/log/osd.new")"
[ "$OSD_ID" = 0 ] || die "unexpected osd id '$OSD_ID'"
ceph-osd -c "$CONF" -i 0 --mkfs --osd-uuid "$OSD_UUID" >"$DIR/log/osd.mkfs" 2>&1 \
  || die "ceph-osd --mkfs failed: $(cat "$DIR/log/osd.mkfs")"
start_daemon osd ceph-osd -c "$CONF" -i 0 -f
osd_up() { [[ "$(timeout 10 "${CEPH[@]}" osd stat -f json)" == *'"num_up_osds":1'* ]]; }
wait_for 60 "osd.0 up" osd_up
alive osd
log "osd up ($(elapsed "$T0") s)"

# ---- radosgw (creates its pools, zonegroup and zone "default" on first start) ---------------------
start_daemon rgw radosgw -c "$CONF" -n client.rgw.gw -f
# ready = an anonymous ListBuckets answered by radosgw itself (not just any HTTP 200)
rgw_up() { [[ "$(curl -s -m 5 "http://127.0.0.1:$RGW_PORT/")" == *ListAllMyBucketsResult* ]]; }
wait_for 90 "radosgw on 127.0.0.1:$RGW_PORT" rgw_up
alive rgw
log "rgw up ($(elapsed "$T0") s)"

timeout 60 radosgw-admin -c "$CONF" user create --uid=test --display-name="Test User" \
  --access-key="$AK" --secret-key="$SK" >"$DIR/log/user-create.json" 2>"$DIR/log/user-create.stderr" \
  || die "radosgw-admin user create failed: $(cat "$DIR/log/user-create.stderr")"
grep -q "\"access_key\": \"$AK\"" "$DIR/log/user-create.json" || die "user create: access key not in output"

cat >"$DIR/env" <<EOF
S3_ENDPOINT=http://127.0.0.1:$RGW_PORT
S3_ACCESS_KEY=$AK
S3_SECRET_KEY=$SK
S3_REGION=us-east-1
CEPH_CONF=$CONF
MON_PID=$(cat "$DIR/pids/mon")
OSD_PID=$(cat "$DIR/pids/osd")
RGW_PID=$(cat "$DIR/pids/rgw")
EOF
log "ready in $(elapsed "$T0") s; stop with: CEPH_RGW_DIR=$DIR $0 stop"
cat "$DIR/env"
