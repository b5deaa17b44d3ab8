"""The reference side of bench/real_site_compare.sh.

    python3 real_site_compare.py crawl START OUT.tsv
        A breadth-first crawl of START's host: every page (an answer of type text/html) is
        parsed with lxml, every href and src attribute of every element is taken (lxml has
        decoded its character references), blanks around it stripped, joined to the page's
        address with urllib.parse.urljoin and cut at its fragment; javascript: links are
        left out. Links of the same host and port are fetched in turn. Writes "PAGE\tURL"
        for each page and "LINK\tPAGE\tURL" for each link.

    python3 real_site_compare.py compare START WORK
        Reads WORK/tarvimo.out (tarvimo-cli scan), WORK/reference.tsv and WORK/access.log
        (nginx: method, address, status, content type, user agent) and prints the pages
        each crawler fetched, the links each found, and the differences between Tarvimo's
        link set and the reference's.
"""

import collections
import sys
import urllib.error
import urllib.parse
import urllib.request

AGENT = 'lxml-reference'


def crawl(start, out_path):
    import lxml.etree
    import lxml.html
    origin = urllib.parse.urlsplit(start)[:2]
    queue = collections.deque([start])
    queued = {start}
    with open(out_path, 'w', encoding='utf-8') as out:
        while queue:
            url = queue.popleft()
            try:
                with urllib.request.urlopen(urllib.request.Request(url, headers={'User-Agent': AGENT})) as r:
                    if 'text/html' not in r.headers.get('Content-Type', ''):
                        continue
                    body = r.read()
            except urllib.error.HTTPError:
                continue
            out.write('PAGE\t%s\n' % url)
            try:
                doc = lxml.html.document_fromstring(body)
            except (lxml.etree.ParserError, ValueError):
                continue
            for el in doc.iter(lxml.etree.Element):
                for attr in ('href', 'src'):
                    value = el.get(attr)
                    if value is None:
                        continue
                    value = value.strip()
                    if not value or value.lower().startswith('javascript:'):
                        continue
                    link = urllib.parse.urldefrag(urllib.parse.urljoin(url, value))[0]
                    out.write('LINK\t%s\t%s\n' % (url, link))
                    parts = urllib.parse.urlsplit(link)
                    if parts[:2] == origin and link not in queued:
                        queued.add(link)
                        queue.append(link)


def as_reported(link):
    """A reference link as Tarvimo reports it: a mail link as its bare address."""
    if link.lower().startswith('mailto:'):
        address = urllib.parse.unquote(link[7:])
        q = address.find('?')
        return address[:q] if q > 0 else address
    return link


def pages_from_log(log_path, agent_part, base):
    pages, asked = set(), set()
    with open(log_path, encoding='utf-8', errors='replace') as f:
        for line in f:
            parts = line.rstrip('\n').split(' ', 3)
            if len(parts) < 4:
                continue
            method, uri, status, rest = parts
            if agent_part not in rest:
                continue
            asked.add(base + uri.lstrip('/'))
            if method == 'GET' and status == '200' and 'text/html' in rest:
                pages.add(base + uri.lstrip('/'))
    return pages, asked


def show(title, links, limit=12):
    print('  %s: %d' % (title, len(links)))
    for link in sorted(links)[:limit]:
        print('      ' + link)
    if len(links) > limit:
        print('      ... %d more' % (len(links) - limit))


def compare(start, work):
    base = start if start.endswith('/') else start + '/'
    host = urllib.parse.urlsplit(start)[:2]
    tarvimo = set()
    with open(work + '/tarvimo.out', encoding='utf-8', errors='surrogateescape') as f:
        for line in f:
            fields = line.rstrip('\n').split('\t')
            if len(fields) == 3:
                tarvimo.add(fields[0])
    ref_pages, ref_links = set(), set()
    with open(work + '/reference.tsv', encoding='utf-8', errors='surrogateescape') as f:
        for line in f:
            fields = line.rstrip('\n').split('\t')
            if fields[0] == 'PAGE':
                ref_pages.add(fields[1])
            elif fields[0] == 'LINK' and len(fields) == 3:
                ref_links.add(as_reported(fields[2]))
    # Tarvimo never reports the address it started from.
    ref_links.discard(start)
    log = work + '/access.log'
    t_pages, _ = pages_from_log(log, 'MSIE 5.0', base)
    w_pages, w_asked = pages_from_log(log, 'Wget', base)
    r_pages, _ = pages_from_log(log, AGENT, base)

    print('pages fetched (HTML answered 200): tarvimo %d, wget %d, reference %d (its own list %d)'
          % (len(t_pages), len(w_pages), len(r_pages), len(ref_pages)))
    show('pages tarvimo fetched and the reference did not', t_pages - r_pages)
    show('pages the reference fetched and tarvimo did not', r_pages - t_pages)
    show('pages wget fetched and tarvimo did not', w_pages - t_pages)

    same_host = {l for l in tarvimo if urllib.parse.urlsplit(l)[:2] == host}
    ref_same_host = {l for l in ref_links if urllib.parse.urlsplit(l)[:2] == host}
    print('links found: tarvimo %d (%d on the site), reference %d (%d on the site), wget asked for %d'
          % (len(tarvimo), len(same_host), len(ref_links), len(ref_same_host), len(w_asked)))

    missing = ref_links - tarvimo
    extra = tarvimo - ref_links
    folded = {l.upper() for l in tarvimo}
    by_case = {l for l in missing if l.upper() in folded}
    print('differences with the reference:')
    show('links the reference found that tarvimo reports in another letter case only', by_case)
    # Tarvimo reports web and mail links only: a file:// or ftp:// link is no address it can
    # fetch, and its type stays unknown.
    other = missing - by_case
    schemes = collections.Counter(urllib.parse.urlsplit(l).scheme or '(none)' for l in other)
    print('  by scheme: ' + (', '.join('%s %d' % kv for kv in sorted(schemes.items())) or 'none'))
    show('other links the reference found and tarvimo did not, web and mail ones',
         {l for l in other if urllib.parse.urlsplit(l).scheme in ('http', 'https', '')}, 40)
    show('... of other schemes', {l for l in other if urllib.parse.urlsplit(l).scheme not in ('http', 'https', '')}, 5)
    show('links tarvimo found and the reference did not', extra, 40)
    # wget also reads the url() references of style sheets, which no HTML reader sees.
    show('site addresses wget asked for that tarvimo did not report', w_asked - same_host - {base}, 20)


def main(argv):
    if len(argv) == 4 and argv[1] == 'crawl':
        crawl(argv[2], argv[3])
        return 0
    if len(argv) == 4 and argv[1] == 'compare':
        compare(argv[2], argv[3])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
