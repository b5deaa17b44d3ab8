#!/usr/bin/env bash
# Tarvimo's browser fetch against a real site nobody here wrote: nginx serves Python's
# HTML documentation on 127.0.0.1 with the system's content types, and one address-list
# task cutting three fields (the <title> text, the title attribute of <link rel="next">,
# the first <h1> text) runs over PAGES of its library pages twice, with plain requests and
# with useBrowser=1. A reference takes the same fields with lxml from the document Chromium
# itself dumps (--dump-dom) and from the plain bytes (curl). The script prints the rows of
# each run, the rows equal to the reference, every difference with its cause, which
# markers copied from the page source still stand in the browser's serialisation, the
# times, the requests each run made, and the detail addresses a listing task gathers from
# library/index.html with and without the browser. Not a test: it needs a site installed
# from a Debian package.
#
#   bash bench/browser_site_compare.sh [BUILD_DIR] [SITE_ROOT]
#       BUILD_DIR   default build/release
#       SITE_ROOT   default /usr/share/doc/python3-doc/html
#                   (apt-get install python3-doc python3-lxml chromium)
#   PAGES=60 STEP=5   every STEP-th page of library/*.html in name order, PAGES of them
#   THREADS=4         fetchers of each Tarvimo run
#   ALL=1             lists every difference, not two of each cause
#   KEEP=1            leaves the workspace (task files, outputs, nginx's log) in /tmp
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
site=${2:-/usr/share/doc/python3-doc/html}
cli=$build/src/app/tarvimo-cli
pages=${PAGES:-60}
step=${STEP:-5}
threads=${THREADS:-4}
chromium=${TARVIMO_BROWSER:-/usr/lib/chromium/chromium}
export PYTHONDONTWRITEBYTECODE=1
pass_limit=1800

die() { echo "browser_site_compare.sh: $*" >&2; exit 1; }

[ -x "$cli" ] || die "$cli not built (cmake --build $build --target tarvimo-cli)"
[ -f "$site/library/index.html" ] || die "no site at $site (apt-get install python3-doc)"
[ -x "$chromium" ] || die "no browser at $chromium (apt-get install chromium)"
# The system's python3 has the packaged lxml when another python3 comes first on the PATH.
py=python3
"$py" -c 'import lxml.html' 2>/dev/null || py=/usr/bin/python3
"$py" -c 'import lxml.html' 2>/dev/null || die "python3-lxml missing (apt-get install python3-lxml)"
command -v curl >/dev/null || die "curl not found"
[ -x /usr/bin/time ] || die "/usr/bin/time not found"
helper=$root/bench/browser_site_compare.py
# shellcheck source=nginx_site.sh
source "$root/bench/nginx_site.sh"
find_nginx
make_workspace browser-site
if [ "${KEEP:-0}" = 1 ]; then
    trap 'stop_nginx; echo "workspace kept: $work" >&2' EXIT
fi

# nginx with the system's content types (a browser refuses a style sheet served as HTML)
# and an access log of each request's address, status and type.
serve_site_with_types "$site" '$request_method $request_uri $status "$sent_http_content_type"' || die "nginx did not start"
base=http://127.0.0.1:$port

(cd "$site" && ls library/*.html) | LC_ALL=C sort | awk -v s="$step" -v n="$pages" -v b="$base" \
    '(NR - 1) % s == 0 && c < n { print b "/" $0; c++ }' >"$work/list.txt"
echo "site: $site, served at $base/"
echo "pages: $(wc -l <"$work/list.txt") of $(cd "$site" && ls library/*.html | wc -l) library/*.html" \
    "(every ${step}th in name order, $(basename "$(head -n 1 "$work/list.txt")") to" \
    "$(basename "$(tail -n 1 "$work/list.txt")")); $threads fetchers per run; $("$chromium" --version)"
"$py" "$helper" task "$work/plain.tak" "$work/list.txt" 0
"$py" "$helper" task "$work/browser.tak" "$work/list.txt" 1
mkdir -p "$work/home"

# The requests nginx answered during one pass, by content type.
log_mark() { wc -l <"$work/access.log"; }
requests_since() {
    tail -n +"$(($1 + 1))" "$work/access.log" | awk -F'"' '{ t = $2; sub(/;.*/, "", t); n[t]++; all++ }
        END { printf "%d requests:", all; for (k in n) printf " %s %d", k, n[k]; print "" }'
}

mark=$(log_mark)
timed_pass plain "$cli" --home "$work/home" run "$work/plain.tak" --out "$work/plain.txt" --utf8 \
    --threads "$threads" --no-journal || die "the plain run failed"
plain_requests=$(requests_since "$mark")
mark=$(log_mark)
timed_pass browser "$cli" --home "$work/home" run "$work/browser.tak" --out "$work/browser.txt" --utf8 \
    --threads "$threads" --no-journal || die "the browser run failed"
browser_requests=$(requests_since "$mark")
mark=$(log_mark)
timed_pass reference "$py" "$helper" reference "$work/list.txt" "$work/reference.json" "$chromium" \
    "$work/profile" || die "the reference failed"
reference_requests=$(requests_since "$mark")

echo
"$py" "$helper" compare "$work"
echo
echo "nginx, plain run:     $plain_requests"
echo "nginx, browser run:   $browser_requests"
echo "  (scripts and style sheets load as in any browser; images are refused, but each page's icon,"
echo "  <link rel=\"shortcut icon\" href=\"../_static/py.svg\">, is fetched by Chromium itself, past the refusal)"
echo "nginx, reference:     $reference_requests (dump-dom and curl of each page;"
echo "  one profile for every dump-dom, so its cache serves the scripts and sheets after the first page)"
for pass in plain browser reference; do
    read -r wall user sys kb <"$work/$pass.time"
    awk -v p="$pass" -v w="$wall" -v u="$user" -v s="$sys" -v k="$kb" \
        'BEGIN { printf "%-10s %7.2f s wall, %6.2f s CPU, %6.1f MB peak RSS of the largest process\n", p, w, u + s, k / 1024 }'
done

# The listing task: library/index.html's links holding the gather word, as the run's
# gatherer takes them (tarvimo-cli urls --gather goes through the same gatherer and the
# same browser switch), beside lxml's links of the same page.
word=${GATHER_WORD:-/library/}
listing=$base/library/index.html
echo
echo "gathered from $listing with gather word \"$word\":"
for mode in 0 1; do
    "$py" "$helper" listing "$work/listing$mode.tak" "$listing" "$word" "$mode"
    timed_pass "gather$mode" "$cli" --home "$work/home" urls "$work/listing$mode.tak" --gather ||
        die "gathering (useBrowser=$mode) failed"
done
"$py" "$helper" links "$listing" "$word" >"$work/gather-lxml.txt"
for pass in gather0 gather1; do
    read -r wall _ <"$work/$pass.time"
    printf '  %-22s %4d detail addresses (%d with a fragment), %.2f s\n' \
        "$([ "$pass" = gather0 ] && echo "plain" || echo "browser (useBrowser=1)")" \
        "$(wc -l <"$work/$pass.out")" "$(grep -c '#' "$work/$pass.out" || true)" "$wall"
done
printf '  %-22s %4d (links of <a>/<link>, made absolute, holding the word, each once)\n' "lxml over bytes" \
    "$(wc -l <"$work/gather-lxml.txt")"
# Differences between the lists, each with what explains it.
sorted_list() { LC_ALL=C sort "$1"; }
explain_link() {
    case "$1" in
    file:*) echo "$1  (lxml only: a file: link names no web page, the gatherer passes it over)" ;;
    *) echo "$1" ;;
    esac
}
dups=$(sorted_list "$work/gather0.out" | uniq -d | wc -l)
echo "  repeated addresses: plain $dups, browser $(sorted_list "$work/gather1.out" | uniq -d | wc -l)" \
    "(a quoted href followed by a line break, not a blank, is cut with the line break and is not" \
    "taken for the same address; the browser's serialisation puts one blank between attributes)"
echo "  only plain:   $(LC_ALL=C comm -23 <(sorted_list "$work/gather0.out" | uniq) <(sorted_list "$work/gather1.out" | uniq) | wc -l)," \
    "only browser: $(LC_ALL=C comm -13 <(sorted_list "$work/gather0.out" | uniq) <(sorted_list "$work/gather1.out" | uniq) | wc -l) (distinct addresses)"
echo "  browser vs lxml, distinct addresses:"
LC_ALL=C comm -3 <(sorted_list "$work/gather1.out" | uniq) <(sorted_list "$work/gather-lxml.txt" | uniq) |
    while IFS= read -r line; do explain_link "${line#$'\t'}" | sed "s/^/    $([ "${line:0:1}" = $'\t' ] && echo 'lxml:    ' || echo 'tarvimo: ')/"; done
