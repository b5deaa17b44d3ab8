#!/usr/bin/env bash
# Shared runs and the run journal, measured against a local site whose every page takes
# DELAY_MS: an address-list task of PAGES pages (one rule, the title) is
#   - seeded into a private Redis by `tarvimo-cli run --frontier ... --no-work`, which
#     collects the rows, while 1, 2 and 4 `tarvimo-cli worker` processes (THREADS each)
#     fetch them: pages/s of each, the 4-worker/1-worker ratio, Redis round trips per page;
#   - run locally with `tarvimo-cli run --threads THREADS`, with its journal and with
#     --no-journal: pages/s of each and the journal's cost.
# Each figure is the best of ROUNDS; the passes take turns so a busy moment of the machine
# does not fall on one figure alone. Prints a table at the end.
#
#   bash bench/frontier_bench.sh [BUILD_DIR]     (default build/release)
#
# PAGES (default 600), ROUNDS (default 2), THREADS (default 5) and DELAY_MS (default 50)
# change the run. Nothing leaves 127.0.0.1: the page server (bench/slow_site) and
# redis-server run from a temporary folder and are stopped on exit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
pages=${PAGES:-600}
rounds=${ROUNDS:-2}
threads=${THREADS:-5}
delay=${DELAY_MS:-50}
cli=$build/src/app/tarvimo-cli
site_bin=$build/bench/slow_site
worker_counts=(1 2 4)
# Ceiling for one pass, so a hung run cannot hold the script for ever.
pass_limit=600

die() {
    echo "frontier_bench.sh: $*" >&2
    exit 1
}

[[ "$pages" =~ ^[1-9][0-9]*$ && "$rounds" =~ ^[1-9][0-9]*$ && "$threads" =~ ^[1-9][0-9]*$ &&
    "$delay" =~ ^[0-9]+$ ]] || die "PAGES, ROUNDS, THREADS and DELAY_MS must be whole numbers"
[ -x "$cli" ] || die "$cli not built (cmake --build $build --target tarvimo-cli)"
[ -x "$site_bin" ] || die "$site_bin not built (cmake --build $build --target slow_site)"
command -v redis-server >/dev/null || die "redis-server not found (bash scripts/install-deps.sh)"
command -v redis-cli >/dev/null || die "redis-cli not found (bash scripts/install-deps.sh)"
command -v curl >/dev/null || die "curl not found (bash scripts/install-deps.sh)"
command -v python3 >/dev/null || die "python3 not found (bash scripts/install-deps.sh)"

work=$(mktemp -d /tmp/tarvimo-frontier-bench-XXXXXX)
site_pid="" redis_pid="" pass_pids=()
cleanup() {
    local p
    for p in "${pass_pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    if [ -n "$redis_pid" ]; then
        kill -TERM "$redis_pid" 2>/dev/null || true
        wait "$redis_pid" 2>/dev/null || true
    fi
    if [ -n "$site_pid" ]; then
        kill -TERM "$site_pid" 2>/dev/null || true
        wait "$site_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

now() { date +%s.%N; }

# ---- the page server ------------------------------------------------------------------
"$site_bin" --delay "$delay" >"$work/site.port" 2>"$work/site.err" &
site_pid=$!
for _ in $(seq 100); do
    [ -s "$work/site.port" ] && break
    sleep 0.05
done
site_port=$(head -n 1 "$work/site.port")
[ -n "$site_port" ] || die "slow_site did not start: $(cat "$work/site.err")"
# The site's figures since the previous call: pages served, and the ms at which the first
# was asked for and the last answered.
site_stats() { curl --silent --fail "http://127.0.0.1:$site_port/count"; }

# ---- redis-server -----------------------------------------------------------------------
# The set-up README recommends: the append-only file, fsync once a second.
redis_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir "$work/redis"
redis-server --bind 127.0.0.1 --port "$redis_port" --dir "$work/redis" --save "" \
    --appendonly yes --appendfsync everysec --daemonize no --logfile "$work/redis/log" &
redis_pid=$!
rcli() { redis-cli -h 127.0.0.1 -p "$redis_port" "$@"; }
for _ in $(seq 100); do
    [ "$(rcli ping 2>/dev/null)" = PONG ] && break
    sleep 0.05
done
[ "$(rcli ping 2>/dev/null)" = PONG ] || die "redis-server did not start: $(cat "$work/redis/log")"
frontier=redis://127.0.0.1:$redis_port/0

# ---- the task -------------------------------------------------------------------------
# Addresses with CR LF, as the program writes its own lists.
awk -v n="$pages" -v base="http://127.0.0.1:$site_port" \
    'BEGIN { for (i = 0; i < n; i++) printf "%s/p/%d.html\r\n", base, i }' >"$work/list.txt"
mkdir "$work/template"
# No e-mail lookup (it would leave the machine), and no automatic save: neither is measured.
printf '[default]\r\ngetEmail=0\r\n[urltype]\r\nthreadcount=%d\r\ntimeout=60\r\n' "$threads" \
    >"$work/template/DefaultSet.ini"
{
    printf '[master]\r\ntaskname=frontier-bench\r\ntasktypes=2\r\ntaktype=1\r\ntaskAutoSave=0\r\n'
    printf '[list]\r\nlistfile=%s\r\nlistuse=1\r\nlistanaly=0\r\n' "$work/list.txt"
    printf '[rule]\r\nruleSplit=^\r\nrowcount=2\r\n'
    printf 'ruledata0=中文名称^标题^\r\nruledata1=英文名称^Title^\r\nruledata2=前标识符^<title>^\r\n'
    printf 'ruledata3=后标识符^</title>^\r\nruledata4=信息类型^^\r\nruledata5=保留Html代码^^\r\n'
    printf 'rulesaveurl=0\r\n[SuperSet]\r\ncharType=0\r\nautogettime=0\r\n'
} | iconv -f UTF-8 -t GBK >"$work/template/bench.tak"

# A fresh home for a pass: a run keeps its journal and serial numbers in the home.
fresh_home() {
    rm -rf "$1"
    cp -r "$work/template" "$1"
}

# Rows of an output file: its lines less the title line.
rows_of() { echo $(($(grep -c . "$1" || true) - 1)); }

# Redis round trips a process printed on exit.
round_trips() { awk '/Redis round trips:/ { n = $NF } END { print n + 0 }' "$1"; }

# Waits for a process of this pass; dies with its error output when it failed.
wait_pass() {
    local pid=$1 name=$2 status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || {
        tail -n 20 "$work/$name.err" >&2
        die "$name exited with status $status"
    }
}

# Kills the pass's processes that are still running after pass_limit seconds.
watchdog() {
    (
        # Its sleep goes with it when the pass ended in time.
        trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
        sleep "$pass_limit" &
        sleeper=$!
        wait "$sleeper"
        kill -TERM "$@" 2>/dev/null
    ) &
    watchdog_pid=$!
}
end_watchdog() {
    kill "$watchdog_pid" 2>/dev/null || true
    wait "$watchdog_pid" 2>/dev/null || true
}

# Sets fetched (pages the site served in the pass) and window (pages/s from the first
# request to the last answer, the fetching alone).
site_figures() {
    local first last
    read -r fetched first last < <(site_stats)
    window=$(awk -v n="$pages" -v a="$first" -v b="$last" 'BEGIN { printf "%.1f", (b > a) ? n * 1000 / (b - a) : 0 }')
}

# ---- one shared pass: a collector and W workers -----------------------------------------
# Sets rate (pages/s, from the workers' start to the collector's end), trips (Redis round
# trips per page, collector and workers together), fetched and window.
shared_pass() {
    local w=$1 i t0 t1 sum
    rcli flushall >/dev/null
    fresh_home "$work/home"
    site_stats >/dev/null
    "$cli" --home "$work/home" run "$work/home/bench.tak" --frontier "$frontier" --no-work \
        --out "$work/shared.tsv" >/dev/null 2>"$work/collector.err" &
    local collector=$!
    pass_pids=("$collector")
    # The workers start once the run is seeded, so the time is the fetching alone.
    for _ in $(seq 600); do
        [ "$(rcli scard tarvimo:runs)" -gt 0 ] && break
        kill -0 "$collector" 2>/dev/null || break
        sleep 0.02
    done
    [ "$(rcli scard tarvimo:runs)" -gt 0 ] || {
        tail -n 20 "$work/collector.err" >&2
        die "the collector did not seed the run"
    }
    t0=$(now)
    local workers=()
    for ((i = 1; i <= w; i++)); do
        fresh_home "$work/worker$i"
        "$cli" --home "$work/worker$i" worker --frontier "$frontier" --threads "$threads" --exit-when-idle \
            >/dev/null 2>"$work/worker$i.err" &
        workers+=($!)
    done
    pass_pids+=("${workers[@]}")
    watchdog "${pass_pids[@]}"
    wait_pass "$collector" collector
    t1=$(now)
    for ((i = 1; i <= w; i++)); do wait_pass "${workers[i - 1]}" "worker$i"; done
    end_watchdog
    pass_pids=()
    local rows
    rows=$(rows_of "$work/shared.tsv")
    [ "$rows" -eq "$pages" ] || die "$w workers: the collector has $rows rows of $pages pages"
    sum=$(round_trips "$work/collector.err")
    for ((i = 1; i <= w; i++)); do sum=$((sum + $(round_trips "$work/worker$i.err"))); done
    site_figures
    rate=$(awk -v n="$pages" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", n / (b - a) }')
    trips=$(awk -v s="$sum" -v n="$pages" 'BEGIN { printf "%.2f", s / n }')
}

# ---- one local pass ---------------------------------------------------------------------
# Sets rate (pages/s of the whole command), fetched and window.
local_pass() {
    local t0 t1 rows
    fresh_home "$work/home"
    site_stats >/dev/null
    t0=$(now)
    "$cli" --home "$work/home" run "$work/home/bench.tak" --threads "$threads" "$@" \
        --out "$work/local.tsv" >/dev/null 2>"$work/local.err" &
    local pid=$!
    pass_pids=("$pid")
    watchdog "$pid"
    wait_pass "$pid" local
    t1=$(now)
    end_watchdog
    pass_pids=()
    rows=$(rows_of "$work/local.tsv")
    [ "$rows" -eq "$pages" ] || die "run $*: $rows rows of $pages pages"
    site_figures
    rate=$(awk -v n="$pages" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", n / (b - a) }')
}

# The better of two rates (with its round trips, when given), and the better fetching rate.
declare -A best best_trips best_window
keep_best() {
    local key=$1
    if awk -v r="$rate" -v b="${best[$key]:-0}" 'BEGIN { exit !(r > b) }'; then
        best[$key]=$rate
        best_trips[$key]=${trips:-}
    fi
    if awk -v r="$window" -v b="${best_window[$key]:-0}" 'BEGIN { exit !(r > b) }'; then
        best_window[$key]=$window
    fi
}

echo "frontier benchmark: $pages pages, each answered after $delay ms by 127.0.0.1:$site_port;" \
    "Redis on 127.0.0.1:$redis_port; $threads fetchers per process; best of $rounds"
echo "(pages/s end to end: from the start of the workers, or of the local run, to the end of the"
echo " collecting process; while fetching: from the site's first request to its last answer)"
for ((round = 1; round <= rounds; round++)); do
    for w in "${worker_counts[@]}"; do
        shared_pass "$w"
        printf 'round %d:  %d worker(s)        %7.1f pages/s end to end, %7.1f while fetching, %5.2f Redis round trips/page, %d fetches\n' \
            "$round" "$w" "$rate" "$window" "$trips" "$fetched"
        keep_best "w$w"
    done
    trips=""
    local_pass
    printf 'round %d:  run, journal       %7.1f pages/s end to end, %7.1f while fetching, %d fetches\n' \
        "$round" "$rate" "$window" "$fetched"
    keep_best journal
    local_pass --no-journal
    printf 'round %d:  run, --no-journal  %7.1f pages/s end to end, %7.1f while fetching, %d fetches\n' \
        "$round" "$rate" "$window" "$fetched"
    keep_best nojournal
done

echo
echo "best of $rounds, $pages pages of $delay ms, $threads fetchers per process:"
printf '  %-34s %11s %15s  %s\n' "" "pages/s" "pages/s while" "Redis round"
printf '  %-34s %11s %15s  %s\n' "" "end to end" "fetching" "trips/page"
for w in "${worker_counts[@]}"; do
    printf '  %-34s %11.1f %15.1f  %.2f\n' "shared, $w worker(s) + collector" "${best[w$w]}" "${best_window[w$w]}" \
        "${best_trips[w$w]}"
done
printf '  %-34s %11.1f %15.1f\n' "local run, journal" "${best[journal]}" "${best_window[journal]}"
printf '  %-34s %11.1f %15.1f\n' "local run, --no-journal" "${best[nojournal]}" "${best_window[nojournal]}"
awk -v one="${best[w1]}" -v four="${best[w4]}" -v wone="${best_window[w1]}" -v wfour="${best_window[w4]}" \
    -v j="${best[journal]}" -v nj="${best[nojournal]}" 'BEGIN {
    ratio = four / one
    cost = 100 * (nj - j) / nj
    printf "  %-34s %10.2fx %14.2fx  (target >= 3.5x end to end: %s)\n", "scaling, 4 workers / 1 worker",
        ratio, wfour / wone, ratio >= 3.5 ? "met" : "missed"
    printf "  %-34s %10.1f%%                  (target <= 10 %%: %s)\n", "journal cost", cost, cost <= 10 ? "met" : "missed"
}'
