"""The task files and the reference side of bench/browser_site_compare.sh.

    python3 browser_site_compare.py task OUT LIST BROWSER
        An address-list task over the addresses in LIST with three rules in the order their
        markers stand in the pages (a rule reads on from where the one before it ended):
        the <title> text, the title attribute of <link rel="next">, the first <h1> text.
        Markers are case-sensitive (ruleCase=1), so values keep their letter case; the
        charset is detected per page; the page address is saved beside the row.
    python3 browser_site_compare.py listing OUT URL WORD BROWSER
        A navigation task whose one listing page URL gathers the links holding WORD.
    python3 browser_site_compare.py reference LIST OUT.json CHROMIUM PROFILE
        For each address: the document Chromium built (--dump-dom) and the bytes (curl),
        each parsed with lxml, the same three fields taken from each.
    python3 browser_site_compare.py links URL WORD
        The links of the page URL that lxml finds, made absolute, holding WORD: one a line.
    python3 browser_site_compare.py compare WORK
        Compares WORK/plain.txt and WORK/browser.txt (tarvimo-cli run --utf8) with
        WORK/reference.json and prints the figures and every difference with its cause.
"""

import html
import itertools
import json
import os
import re
import subprocess
import sys
import urllib.parse

FIELDS = ('title', 'next', 'h1')
CAPTIONS = {'title': '标题', 'next': '下一页', 'h1': '章节'}
RULES = [('标题', 'Title', '<title>', '</title>'),
         ('下一页', 'Next', '<link rel="next" title="', '"'),
         ('章节', 'Heading', '<h1>', '</h1>')]
# Markers a rule author might copy from the page source, to see which of them the
# browser's serialisation still holds, and why one is lost.
PROBES = {
    '<title>': '',
    '<h1>': '',
    '<link rel="next" title="': 'attributes keep their order and double quotes',
    '¶</a></h1>': '',
    '<p><strong>Source code:</strong>': '',
    '<script src="../_static/jquery.js"></script>': '',
    '<meta charset="utf-8" />': 'a void element is written without " /"',
    '&#8212;': 'references in text are written decoded',
    '<link rel="search" type="application/opensearchdescription+xml"\n          title=':
        'attributes are joined by one blank, the source\'s line breaks are gone',
    '<div class="highlight"><pre><span></span>':
        'copybutton.js prepends a [>>>] button to examples with prompts',
}


def quoted(items):
    """A rule column as the program stores it: '^'-joined, quoted where needed."""
    def q(s):
        if any(ord(c) <= 0x20 or c in '"^' for c in s):
            return '"' + s.replace('"', '""') + '"'
        return s
    return '^'.join(q(s) for s in items) + '^'


def write_task(out, master, browser):
    lines = ['[master]', 'taskname=%s' % os.path.splitext(os.path.basename(out))[0], 'taktype=2'] + master
    lines += ['[rule]', 'ruleSplit=^', 'rowcount=%d' % len(RULES),
              'ruledata0=' + quoted(['中文名称'] + [r[0] for r in RULES]),
              'ruledata1=' + quoted(['英文名称'] + [r[1] for r in RULES]),
              'ruledata2=' + quoted(['前标识符'] + [r[2] for r in RULES]),
              'ruledata3=' + quoted(['后标识符'] + [r[3] for r in RULES]),
              'ruledata4=' + quoted(['信息类型'] + [''] * len(RULES)),
              'ruledata5=' + quoted(['保留Html代码'] + [''] * len(RULES)),
              'rulesaveurl=1', 'ruleCase=1',
              '[SuperSet]', 'autogettime=0', 'autogetCharType=1', 'useBrowser=%s' % browser]
    with open(out, 'wb') as f:
        f.write(('\r\n'.join(lines) + '\r\n').encode('gbk'))


def norm(s):
    return ' '.join(s.split())


def fields_of(doc):
    title = doc.find('.//title')
    nxt = doc.xpath('.//link[@rel="next"]')
    h1 = doc.find('.//h1')
    return {'title': norm(title.text_content()) if title is not None else '',
            'next': norm(nxt[0].get('title') or '') if nxt else '',
            'h1': norm(h1.text_content()) if h1 is not None else ''}


def reference(list_path, out_path, chromium, profile):
    import lxml.html
    result = []
    for url in open(list_path, encoding='utf-8').read().split():
        dom = subprocess.run([chromium, '--headless', '--no-sandbox', '--disable-gpu', '--user-data-dir=' + profile,
                              '--dump-dom', url], capture_output=True, timeout=120, check=True).stdout
        raw = subprocess.run(['curl', '-s', '-f', url], capture_output=True, timeout=60, check=True).stdout
        dom_text = dom.decode('utf-8')
        raw_text = raw.decode('utf-8')  # the pages declare UTF-8
        result.append({'url': url, 'dom': fields_of(lxml.html.document_fromstring(dom_text)),
                       'bytes': fields_of(lxml.html.document_fromstring(raw_text)),
                       'probes': {p: [p in raw_text, p in dom_text] for p in PROBES},
                       'sizes': [len(raw), len(dom)]})
    with open(out_path, 'w', encoding='utf-8') as f:
        json.dump(result, f, ensure_ascii=False)


def links(url, word):
    import lxml.html
    raw = subprocess.run(['curl', '-s', '-f', url], capture_output=True, timeout=60, check=True).stdout
    doc = lxml.html.document_fromstring(raw.decode('utf-8'))
    seen = set()
    for el in doc.iter('a', 'area', 'link'):
        href = (el.get('href') or '').strip()
        if not href or href.startswith(('#', 'mailto:', 'javascript:')):
            continue
        link = urllib.parse.urljoin(url, href)
        if word in link and link.lower() not in seen:
            seen.add(link.lower())
            print(link)


def read_rows(path):
    """The rows of a tarvimo-cli text file by page address."""
    with open(path, encoding='utf-8') as f:
        lines = f.read().splitlines()
    head = lines[0].split('\t')
    col = {name: head.index(cap) for name, cap in CAPTIONS.items()}
    url = head.index('URL')
    rows = {}
    for line in lines[1:]:
        cells = line.split('\t')
        rows[cells[url]] = {name: cells[i] for name, i in col.items()}
    return rows, len(lines) - 1


# Why a Tarvimo value differs from the reference value: the fewest of these causes that,
# undone, make the two equal.
CLEARED = ':：“*'  # the default clear list (SuperSet/ClearChar) the task keeps
CAUSES = [
    ('charref', 'character references kept: a rule cuts the bytes as they stand and its cleaning decodes '
     'only &nbsp;, where lxml decodes every reference (the browser\'s serialisation writes text decoded '
     'but for &amp; &lt; &gt; &nbsp;)', lambda t, r: (html.unescape(t), r)),
    ('clear', 'the default clear list (ClearChar ":,：,“,*") deletes these characters from every field',
     lambda t, r: (t, r.translate({ord(c): None for c in CLEARED}))),
    ('ends', 'blanks at the ends: the cleaning folds runs of blanks but does not trim',
     lambda t, r: (norm(t), r)),
]


def cause_of(t, r):
    if t == ' ' and r == '':
        return 'blank'
    for size in range(1, len(CAUSES) + 1):
        for combo in itertools.combinations(CAUSES, size):
            a, b = t, r
            for _, _, undo in combo:
                a, b = undo(a, b)
            if a == b:
                return '+'.join(k for k, _, _ in combo)
    return 'unexplained'


def compare(work):
    plain, plain_n = read_rows(os.path.join(work, 'plain.txt'))
    browser, browser_n = read_rows(os.path.join(work, 'browser.txt'))
    ref = json.load(open(os.path.join(work, 'reference.json'), encoding='utf-8'))
    print('pages: %d; rows: Tarvimo plain %d, Tarvimo browser %d' % (len(ref), plain_n, browser_n))
    raw_size = sum(p['sizes'][0] for p in ref)
    dom_size = sum(p['sizes'][1] for p in ref)
    print('page bytes %d, dump-dom bytes %d (%.2f x)' % (raw_size, dom_size, dom_size / raw_size))
    print()
    pairs = [('browser', browser, 'dom', 'Tarvimo browser vs lxml over dump-dom'),
             ('plain', plain, 'bytes', 'Tarvimo plain   vs lxml over bytes   ')]
    print('%-40s %6s %6s %6s %6s' % ('rows equal', *FIELDS, 'row'))
    diffs = []
    for run, rows, side, label in pairs:
        equal = {f: 0 for f in FIELDS}
        whole = 0
        for page in ref:
            row = rows.get(page['url'])
            same = True
            for f in FIELDS:
                r = page[side][f]
                t = row[f] if row is not None else None
                if t == r:
                    equal[f] += 1
                    continue
                same = False
                diffs.append((run, side, f, page['url'], t, r))
            whole += same
        print('%-40s %6d %6d %6d %6d' % (label, *(equal[f] for f in FIELDS), whole))
    print()
    # The browser's document against the page's bytes, as lxml reads both: what running
    # the page's scripts and serialising its DOM changed in the fields themselves.
    dom_vs_bytes = sum(all(p['dom'][f] == p['bytes'][f] for f in FIELDS) for p in ref)
    print('lxml over dump-dom equals lxml over bytes (all three fields): %d of %d pages' % (dom_vs_bytes, len(ref)))
    print()
    print('differences (%d), by cause:' % len(diffs))
    groups = {}
    for d in diffs:
        run, side, f, url, t, r = d
        key = 'lost row' if t is None else cause_of(t, r)
        groups.setdefault((run, f, key), []).append(d)
    explain = {k: why for k, why, _ in CAUSES}
    explain['blank'] = 'not found: the rule answered its blank " "'
    explain['lost row'] = 'the run has no row for this page'
    explain['unexplained'] = 'not explained by the causes above'
    for (run, f, key), items in sorted(groups.items()):
        print('  %s / %s: %d rows: %s' % (run, f, len(items), '; '.join(explain[k] for k in key.split('+'))))
        shown = items if key in ('unexplained', 'lost row') or os.environ.get('ALL') == '1' else items[:2]
        for run_, side, f_, url, t, r in shown:
            print('      %s\n        tarvimo   %r\n        reference %r' % (urllib.parse.urlsplit(url).path, t, r))
        if len(shown) < len(items):
            print('      ... and %d more of the same cause (ALL=1 lists them): %s' %
                  (len(items) - len(shown),
                   ' '.join(os.path.basename(urllib.parse.urlsplit(d[3]).path) for d in items[len(shown):])))
    print()
    print('markers a rule author might copy from the page source: pages holding each')
    print('  %6s %9s  marker' % ('source', 'dump-dom'))
    for p, why in PROBES.items():
        in_raw = sum(page['probes'][p][0] for page in ref)
        in_dom = sum(page['probes'][p][1] for page in ref)
        print('  %6d %9d  %r%s' % (in_raw, in_dom, p, '  (%s)' % why if why else ''))
    print()
    for run, rows, _, _ in pairs:
        found = {f: sum(1 for r in rows.values() if r[f].strip()) for f in FIELDS}
        print('rules that found their markers, %-7s run: %s' %
              (run, ', '.join('%s %d' % (f, found[f]) for f in FIELDS)))


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == 'task':
        out, list_path, browser = args
        write_task(out, ['tasktypes=2', '[list]', 'listfile=' + list_path, 'listuse=1'], browser)
    elif cmd == 'listing':
        out, url, word, browser = args
        write_task(out, ['tasktypes=0', '[url]', 'urlbegin=' + url, 'urlgetword=1', 'urlgetall=1',
                         'lb_urlgetword=' + word], browser)
    elif cmd == 'reference':
        reference(*args)
    elif cmd == 'links':
        links(*args)
    elif cmd == 'compare':
        compare(*args)
    else:
        sys.exit('unknown command ' + cmd)


if __name__ == '__main__':
    main()
