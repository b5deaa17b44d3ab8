#!/usr/bin/env bash
# One very long page: how Tarvimo's crawler scales with the links on a page, and how soon it
# sees a Ctrl-C while it reads one. For 100 000, 200 000 and 400 000 links nginx serves a
# page of that many distinct links; `tarvimo-cli scan --depth 1` reads it whole (the time
# from its launch until the last link is out), then reads it again and gets SIGINT once about 1000 links are out (the time until
# it says it is stopping, and until it has ended). The figures stand beside those measured
# before the visited set was hashed and the stop flag was asked between links.
#
#   bash bench/scan_page_bench.sh [BUILD_DIR]     (default build/release)
#
# LINKS="100000 200000 400000" changes the sizes. Nothing leaves 127.0.0.1.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
sizes=${LINKS:-100000 200000 400000}
cli=$build/src/app/tarvimo-cli

die() { echo "scan_page_bench.sh: $*" >&2; exit 1; }

[ -x "$cli" ] || die "$cli not built (cmake --build $build --target tarvimo-cli)"
command -v curl >/dev/null || die "curl not found (bash scripts/install-deps.sh)"
[ -x /usr/bin/time ] || die "/usr/bin/time not found (bash scripts/install-deps.sh)"
# shellcheck source=nginx_site.sh
source "$root/bench/nginx_site.sh"
find_nginx
make_workspace scan-page-bench

mkdir -p "$work/www" "$work/home"
for n in $sizes; do
    [[ "$n" =~ ^[1-9][0-9]*$ ]] || die "LINKS must be whole numbers"
    awk -v n="$n" 'BEGIN { printf "<html><body>"
        for (i = 0; i < n; i++) printf "<a href=\"/p%d/%d.html\">link %d</a>\n", n, i, i
        print "</body></html>" }' >"$work/www/links$n.html"
done
first=${sizes%% *}
serve_pages "$work/www" "/links$first.html"

now() { date +%s.%N; }

# Before: a sorted insert per new link and no look at the stop flag until the page ended.
declare -A before_scan=([100000]=1.1 [200000]=16.7) before_stop=([400000]=40)

printf '%-8s %8s %12s %12s %14s %14s %12s\n' links reported "read before" "read now" \
    "stop before" "stop seen now" "ended now"
for n in $sizes; do
    url=http://127.0.0.1:$port/links$n.html
    # The whole page: the time from the launch until every link is out.
    : >"$work/full$n.out"
    launched=$(now)
    "$cli" --home "$work/home" scan "$url" --depth 1 --results "$work/r$n.txt" \
        >"$work/full$n.out" 2>"$work/full$n.err" &
    pid=$!
    # The links come out in page order: the last one names the page's last address (looked
    # for at the file's end, so the watching costs the crawler no CPU time).
    until tail -c 200 "$work/full$n.out" | grep -q "/p$n/$((n - 1))\.html"; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.005
    done
    out=$(now)
    wait "$pid" || die "tarvimo-cli scan failed on $n links: $(tail -n 3 "$work/full$n.err")"
    reported=$(grep -c . "$work/full$n.out" || true)
    [ "$reported" -eq "$n" ] || die "$reported links reported of $n"
    wall=$(awk -v a="$launched" -v b="$out" 'BEGIN { printf "%.2f", b - a }')

    # Interrupted while the page is read.
    : >"$work/stop$n.out"
    "$cli" --home "$work/home" scan "$url" --depth 1 --results "$work/s$n.txt" \
        >"$work/stop$n.out" 2>"$work/stop$n.err" &
    pid=$!
    until [ "$(stat -c %s "$work/stop$n.out")" -ge 60000 ]; do
        kill -0 "$pid" 2>/dev/null || die "the scan of $n links ended before it could be stopped"
        sleep 0.005
    done
    sent=$(now)
    kill -INT "$pid"
    until grep -q "stopping" "$work/stop$n.err"; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.005
    done
    seen=$(now)
    wait "$pid" || true
    ended=$(now)
    grep -q "scan stopped" "$work/stop$n.err" || die "the interrupted scan of $n links did not say it stopped"
    awk -v n="$n" -v r="$reported" -v w="$wall" -v bs="${before_scan[$n]:--}" -v bp="${before_stop[$n]:--}" \
        -v s="$sent" -v q="$seen" -v e="$ended" 'BEGIN {
        printf "%-8d %8d %10s s %10.2f s %12s s %12.2f s %10.2f s\n", n, r, bs, w, bp, q - s, e - s }'
done
echo "(a stopped scan ends once its download pool has been idle for 11 ticks of 200 ms)"
