#!/usr/bin/env bash
# Tarvimo's crawler against a real documentation site, next to wget and a reference
# crawler written with lxml (bench/real_site_compare.py): nginx serves the site on
# 127.0.0.1 with the usual content types, each crawler walks it from its front page, and
# the script prints the pages each fetched, the links each found and every difference
# between Tarvimo's link set and the reference's, each explained or listed. Not a test: it
# needs a site installed from a Debian package.
#
#   bash bench/real_site_compare.sh [BUILD_DIR] [SITE_ROOT]
#       BUILD_DIR   default build/release
#       SITE_ROOT   default /usr/share/doc/python3-doc/html
#                   (apt-get install python3-doc python3-lxml)
#
# KEEP=1 leaves the workspace (the crawlers' outputs and nginx's log) in /tmp.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
site=${2:-/usr/share/doc/python3-doc/html}
cli=$build/src/app/tarvimo-cli
export PYTHONDONTWRITEBYTECODE=1
pass_limit=1800

die() { echo "real_site_compare.sh: $*" >&2; exit 1; }

[ -x "$cli" ] || die "$cli not built (cmake --build $build --target tarvimo-cli)"
[ -f "$site/index.html" ] || die "no site at $site (apt-get install python3-doc)"
# The system's python3 has the packaged lxml when another python3 comes first on the PATH.
py=python3
"$py" -c 'import lxml.html' 2>/dev/null || py=/usr/bin/python3
"$py" -c 'import lxml.html' 2>/dev/null || die "python3-lxml missing (apt-get install python3-lxml)"
command -v wget >/dev/null || die "wget not found"
command -v curl >/dev/null || die "curl not found"
[ -x /usr/bin/time ] || die "/usr/bin/time not found"
# shellcheck source=nginx_site.sh
source "$root/bench/nginx_site.sh"
find_nginx
make_workspace real-site
if [ "${KEEP:-0}" = 1 ]; then
    trap 'stop_nginx; echo "workspace kept: $work" >&2' EXIT
fi

# nginx with the system's content types (the benchmarks' own nginx calls everything
# HTML) and an access log naming each request's client, status and type.
serve_site_with_types "$site" '$request_method $request_uri $status "$sent_http_content_type" "$http_user_agent"' || die "nginx did not start"
start=http://127.0.0.1:$port/
echo "site: $site ($(find -L "$site" -name '*.html' | wc -l) HTML files), served at $start"

# Deep enough for any page of the site, and a queue that never turns a link away.
mkdir -p "$work/home"
timed_pass tarvimo "$cli" --home "$work/home" scan "$start" --scan site --report all --depth 1000 \
    --queue 1000000 --results "$work/results.txt" || die "tarvimo-cli scan failed"
# wget's status 8 says some link answered an error status, which a real site may well have.
timed_pass wget sh -c 'wget --spider -r -l inf -nv -e robots=off "$1"; s=$?; [ "$s" -eq 8 ] || exit "$s"' \
    wget "$start" || die "wget failed"
timed_pass reference "$py" "$root/bench/real_site_compare.py" crawl "$start" "$work/reference.tsv" ||
    die "the reference crawler failed"

tail -n 1 "$work/tarvimo.err"
for pass in tarvimo wget reference; do
    read -r wall user sys kb <"$work/$pass.time"
    awk -v p="$pass" -v w="$wall" -v u="$user" -v s="$sys" -v k="$kb" \
        'BEGIN { printf "%-10s %7.2f s wall, %6.2f s CPU, %6.1f MB peak\n", p, w, u + s, k / 1024 }'
done
"$py" "$root/bench/real_site_compare.py" compare "$start" "$work"
