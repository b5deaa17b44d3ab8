#include "crawler/crack_url.h"
#include "crawler/url_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarvimo::crawler;

namespace {

TCrackUrl cracked(std::string_view url)
{
    TCrackUrl u;
    EXPECT_TRUE(u.Crack(url)) << url;
    return u;
}

std::string resolved(std::string_view page, std::string_view raw) { return ResolveLink(cracked(page), raw).link; }

std::string typeOf(std::string_view link) { return ClassifyLink(link).type; }

std::vector<std::string> entries(const TMFStringList& list)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.count(); ++i)
        out.push_back(list[i]);
    return out;
}

} // namespace

// ---- splitting -----------------------------------------------------------------------

TEST(CrackUrl, SplitsEveryComponentAndDecodesEscapes)
{
    TCrackUrl u;
    const std::string url = "HTTP://jo%20e:p%40ss@www.example.com:8080/a/b%20c/d.htm?x=1&y=%41#frag";
    ASSERT_TRUE(u.Crack(url));
    EXPECT_TRUE(u.ok());
    EXPECT_EQ(u.Url(), url);
    EXPECT_EQ(u.Scheme(), "http");
    EXPECT_EQ(u.UserName(), "jo e");
    EXPECT_EQ(u.Password(), "p@ss");
    EXPECT_EQ(u.HostName(), "www.example.com");
    EXPECT_EQ(u.Port(), 8080);
    EXPECT_EQ(u.UrlPath(), "/a/b c/d.htm");
    EXPECT_EQ(u.ExtraInfo(), "?x=1&y=A#frag");
    EXPECT_EQ(u.DirectoryPath(), "/a/b c/d.htm");
    EXPECT_EQ(u.SiteDomain(), "example.com");
}

TEST(CrackUrl, PortDefaultsToTheSchemesOwn)
{
    EXPECT_EQ(cracked("http://h.com/").Port(), 80);
    EXPECT_EQ(cracked("https://h.com/").Port(), 443);
    EXPECT_EQ(cracked("https://h.com:8443/x").Port(), 8443);
    const TCrackUrl q = cracked("http://h.com?q=1");
    EXPECT_EQ(q.HostName(), "h.com");
    EXPECT_EQ(q.UrlPath(), "");
    EXPECT_EQ(q.ExtraInfo(), "?q=1");
}

TEST(CrackUrl, FailsWithoutSchemeOrWithoutWebHost)
{
    TCrackUrl u;
    EXPECT_FALSE(u.Crack("www.example.com/a.htm"));
    EXPECT_FALSE(u.ok());
    EXPECT_FALSE(u.Crack("/a/b.htm"));
    EXPECT_FALSE(u.Crack(""));
    EXPECT_FALSE(u.Crack("http://"));
    EXPECT_FALSE(u.Crack("https:///path"));
    EXPECT_TRUE(u.Crack("mailto:a@b.com"));
    EXPECT_EQ(u.Scheme(), "mailto");
}

TEST(CrackUrl, EachSplitReplacesEveryField)
{
    TCrackUrl u;
    ASSERT_TRUE(u.Crack("http://u:p@a.b.com:81/x/y?q#f"));
    ASSERT_TRUE(u.Crack("https://c.org"));
    EXPECT_EQ(u.Url(), "https://c.org");
    EXPECT_EQ(u.UserName(), "");
    EXPECT_EQ(u.Password(), "");
    EXPECT_EQ(u.Port(), 443);
    EXPECT_EQ(u.UrlPath(), "");
    EXPECT_EQ(u.ExtraInfo(), "");
    EXPECT_EQ(u.DirectoryPath(), "/");
    EXPECT_EQ(u.SiteDomain(), "c");
}

TEST(CrackUrl, DirectoryPathEndsAFolderWithSlash)
{
    EXPECT_EQ(cracked("http://h.com/a/b").DirectoryPath(), "/a/b/");
    EXPECT_EQ(cracked("http://h.com/a").DirectoryPath(), "/a/");
    EXPECT_EQ(cracked("http://h.com/a/b.html").DirectoryPath(), "/a/b.html");
    EXPECT_EQ(cracked("http://h.com/").DirectoryPath(), "/");
    EXPECT_EQ(cracked("http://h.com").DirectoryPath(), "/");
    EXPECT_EQ(cracked("http://h.com/a/").DirectoryPath(), "/a/");
    // Only the last segment counts, and the query takes no part.
    EXPECT_EQ(cracked("http://h.com/v1.2/list").DirectoryPath(), "/v1.2/list/");
    EXPECT_EQ(cracked("http://h.com/a/list?p=1.5").DirectoryPath(), "/a/list/");
}

TEST(CrackUrl, SiteDomainByLabelCount)
{
    EXPECT_EQ(cracked("http://localhost/").SiteDomain(), "");
    EXPECT_EQ(cracked("http://example.com/").SiteDomain(), "example");
    EXPECT_EQ(cracked("http://www.example.com/").SiteDomain(), "example.com");
    EXPECT_EQ(cracked("http://a.b.shop.com.cn/").SiteDomain(), "com.cn");
    // A dot as the first character is no label boundary.
    EXPECT_EQ(cracked("http://.com/").SiteDomain(), "");
    EXPECT_EQ(cracked("http://x.y:8080/").SiteDomain(), "x");
}

// ---- resolving -----------------------------------------------------------------------

TEST(ResolveLink, MailtoGivesTheBareAddress)
{
    const TCrackUrl page = cracked("http://www.site.com/a/b/c.htm");
    ResolvedLink r = ResolveLink(page, "mailto:Info@Site.com?subject=Hello");
    EXPECT_EQ(r.type, "mail");
    EXPECT_EQ(r.link, "Info@Site.com");
    r = ResolveLink(page, "MailTo:sales@site.com");
    EXPECT_EQ(r.type, "mail");
    EXPECT_EQ(r.link, "sales@site.com");
    // A "?" right at the start of the address is kept.
    EXPECT_EQ(ResolveLink(page, "mailto:?subject=x").link, "?subject=x");
    EXPECT_EQ(ResolveLink(page, "mailto:docs%40python.org").link, "docs@python.org");
    // Only the scheme makes a mail link.
    EXPECT_EQ(ResolveLink(page, "/lists/mailto:x.htm").link, "http://www.site.com/lists/mailto:x.htm");
}

TEST(ResolveLink, ScriptLinksGiveNothing)
{
    const TCrackUrl page = cracked("http://www.site.com/a/");
    for (const char* raw : {"javascript:void(0)", "JavaScript:go()"}) {
        const ResolvedLink r = ResolveLink(page, raw);
        EXPECT_EQ(r.link, "") << raw;
        EXPECT_EQ(r.type, "unknown") << raw;
    }
    // The word elsewhere in an address is no script.
    EXPECT_EQ(ResolveLink(page, "x.htm?js=javascript").link, "http://www.site.com/a/x.htm?js=javascript");
    EXPECT_EQ(ResolveLink(page, "_static/_sphinx_javascript_frameworks_compat.js").link,
              "http://www.site.com/a/_static/_sphinx_javascript_frameworks_compat.js");
}

TEST(ResolveLink, AbsoluteWebLinksStayAsWritten)
{
    const TCrackUrl page = cracked("https://www.site.com:8443/a/");
    const ResolvedLink r = ResolveLink(page, "http://Other.com/x/../Y%20z.htm?a=1");
    EXPECT_EQ(r.link, "http://Other.com/x/../Y%20z.htm?a=1");
    EXPECT_EQ(r.type, "unknown");
    EXPECT_EQ(ResolveLink(page, "HTTPS://other.com/p").link, "HTTPS://other.com/p");
    EXPECT_EQ(ResolveLink(page, "http://other.com/p.htm#top").link, "http://other.com/p.htm");
}

TEST(ResolveLink, RelativeLinksAgainstThePage)
{
    const std::string page = "http://www.site.com/a/b/c.htm";
    EXPECT_EQ(resolved(page, "../x.htm"), "http://www.site.com/a/x.htm");
    EXPECT_EQ(resolved(page, "./y.htm"), "http://www.site.com/a/b/y.htm");
    EXPECT_EQ(resolved(page, "z.htm"), "http://www.site.com/a/b/z.htm");
    EXPECT_EQ(resolved(page, "/root.htm"), "http://www.site.com/root.htm");
    EXPECT_EQ(resolved(page, "../../../../up.htm"), "http://www.site.com/up.htm");
    EXPECT_EQ(resolved(page, "d/e.htm?q=1#part"), "http://www.site.com/a/b/d/e.htm?q=1");
    EXPECT_EQ(resolved(page, "#part"), "http://www.site.com/a/b/c.htm");
    EXPECT_EQ(resolved(page, "x%20y.htm"), "http://www.site.com/a/b/x%20y.htm") << "nothing is re-escaped";
    EXPECT_EQ(resolved("http://h.com", "x.htm"), "http://h.com/x.htm");
    EXPECT_EQ(resolved("http://h.com/list.asp?page=2", "?page=3"), "http://h.com/list.asp?page=3");
}

TEST(ResolveLink, LastSegmentWithoutDotIsAFolder)
{
    EXPECT_EQ(resolved("http://h.com/a/b/c.htm", "../x.htm"), "http://h.com/a/x.htm");
    EXPECT_EQ(resolved("http://h.com/a/b", "x.htm"), "http://h.com/a/b/x.htm");
    EXPECT_EQ(resolved("http://h.com/a/b", "../x.htm"), "http://h.com/a/x.htm");
}

// The reference resolutions of the generic URL syntax, against a page whose last segment
// is a file (so the page's folder is /b/c/).
TEST(ResolveLink, GenericSyntaxExamples)
{
    const TCrackUrl page = cracked("http://a/b/c/d.p");
    const std::pair<const char*, const char*> cases[] = {
        {"g", "http://a/b/c/g"},          {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},        {"/g", "http://a/g"},
        {"?y", "http://a/b/c/d.p?y"},     {"g?y", "http://a/b/c/g?y"},
        {"g#s", "http://a/b/c/g"},        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},          {"..", "http://a/b/"},
        {"../", "http://a/b/"},           {"../g", "http://a/b/g"},
        {"../..", "http://a/"},           {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},     {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},          {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},       {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},    {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g"},
    };
    for (const auto& [raw, want] : cases)
        EXPECT_EQ(ResolveLink(page, raw).link, want) << raw;
}

TEST(ResolveLink, HostRelativeLinksTakeThePagesScheme)
{
    EXPECT_EQ(resolved("http://h.com/a/", "//cdn.other.com/p.htm"), "http://cdn.other.com/p.htm");
    EXPECT_EQ(resolved("https://h.com/a/", "//cdn.other.com/p.htm#x"), "https://cdn.other.com/p.htm");
    EXPECT_EQ(resolved("http://h.com/a/", "//cdn.other.com"), "http://cdn.other.com");
}

// The path of a host-relative link loses its "." and ".." segments like that of any other
// relative link, so one page is known by one address.
TEST(ResolveLink, HostRelativeLinkPathsLoseDotSegments)
{
    EXPECT_EQ(resolved("http://h.com/a/", "//cdn.other.com/a/./b/../p.htm"), "http://cdn.other.com/a/p.htm");
    EXPECT_EQ(resolved("http://h.com/a/", "//cdn.other.com/../p.htm"), "http://cdn.other.com/p.htm");
}

TEST(ResolveLink, PortOnlyWhenNotTheSchemesOwn)
{
    EXPECT_EQ(resolved("http://h.com:8080/a/", "x.htm"), "http://h.com:8080/a/x.htm");
    EXPECT_EQ(resolved("http://h.com:80/a/", "x.htm"), "http://h.com/a/x.htm");
    EXPECT_EQ(resolved("https://h.com/a/", "x.htm"), "https://h.com/a/x.htm");
    EXPECT_EQ(resolved("https://h.com:443/a/", "/x.htm"), "https://h.com/x.htm");
    EXPECT_EQ(resolved("https://h.com:8443/a/", "x.htm"), "https://h.com:8443/a/x.htm");
    EXPECT_EQ(resolved("https://h.com:80/a/", "x.htm"), "https://h.com:80/a/x.htm");
    // User and password of the page are not carried into its links.
    EXPECT_EQ(resolved("http://u:p@h.com/a/", "x.htm"), "http://h.com/a/x.htm");
}

TEST(ResolveLink, ResultsLongerThan1023AreDropped)
{
    const TCrackUrl page = cracked("http://h.com/");
    const std::string origin = "http://h.com/";
    const std::string fits(kMaxLinkLength - origin.size(), 'a');
    EXPECT_EQ(ResolveLink(page, fits).link, origin + fits);
    EXPECT_EQ(ResolveLink(page, fits + "b").link, "");
    EXPECT_EQ(ResolveLink(page, origin + fits).link, origin + fits);
    EXPECT_EQ(ResolveLink(page, origin + fits + "b").link, "");
    // The length is judged before the fragment is cut.
    EXPECT_EQ(ResolveLink(page, origin + "x#" + std::string(kMaxLinkLength, 'f')).link, "");
    EXPECT_EQ(ResolveLink(page, "x#" + std::string(kMaxLinkLength - origin.size() - 2, 'f')).link, origin + "x");
}

// ---- classifying ---------------------------------------------------------------------

TEST(ClassifyLink, PagesFoldersAndHosts)
{
    EXPECT_EQ(typeOf("http://www.site.com"), "htm");
    EXPECT_EQ(typeOf("http://www.site.com/"), "htm");
    EXPECT_EQ(typeOf("http://www.site.com/dir/page"), "htm");
    EXPECT_EQ(typeOf("http://site.com/v1.2/page"), "htm");
    EXPECT_EQ(typeOf("http://site.com/a/page.htm"), "htm");
    EXPECT_EQ(typeOf("http://site.com/a/page.html"), "htm");
    EXPECT_EQ(typeOf("http://site.com/a/page.asp"), "htm");
    EXPECT_EQ(typeOf("page.htm"), "htm");
    EXPECT_EQ(typeOf("http://site.com/a.zip?x=1"), "htm");
    EXPECT_EQ(typeOf("http://site.com/get&id=3"), "htm");
    EXPECT_EQ(typeOf("http://site.com/a.zip#part"), "htm");
}

TEST(ClassifyLink, KnownExtensionsCaseSensitive)
{
    EXPECT_EQ(typeOf("http://site.com/files/a.zip"), "zip");
    EXPECT_EQ(typeOf("http://site.com/doc/manual.pdf"), "pdf");
    EXPECT_EQ(typeOf("http://site.com/PIC.JPG"), "htm");
    EXPECT_EQ(typeOf("http://site.com/pic.Jpg"), "htm");
    EXPECT_EQ(typeOf("http://site.com/pic.jpeg"), "jpg");
    EXPECT_EQ(typeOf("http://site.com/clip.mpeg"), "mpg");
    EXPECT_EQ(typeOf("http://site.com/a.tar.gz"), "gz");
    EXPECT_EQ(typeOf("img/logo.gif"), "gif");
    EXPECT_EQ(typeOf("http://site.com/x.theme"), "theme");
}

TEST(ClassifyLink, WebFilesAreFilesEvenWithAQuery)
{
    EXPECT_EQ(typeOf("http://site.com/_static/pygments.css?v=b86133f3"), "css");
    EXPECT_EQ(typeOf("http://site.com/a/compat.js"), "js");
    EXPECT_EQ(typeOf("http://site.com/Data.JSON"), "json");
    EXPECT_EQ(typeOf("opensearch.xml"), "xml");
    EXPECT_EQ(typeOf("http://site.com/x.js/page"), "htm");
    EXPECT_EQ(typeOf("http://www.site.css/"), "htm") << "a host's dots name no type";
    EXPECT_EQ(typeOf("ftp://files.site.com/a.css"), "unknown");
}

TEST(ClassifyLink, StaysUnknown)
{
    EXPECT_EQ(typeOf("http://localhost/path/page"), "unknown");
    EXPECT_EQ(typeOf("page"), "unknown");
    EXPECT_EQ(typeOf("#top"), "unknown");
    EXPECT_EQ(typeOf("http://site.com/file."), "unknown") << "a dot at the end names no type";
    EXPECT_EQ(typeOf("ftp://files.site.com/a.zip"), "unknown");
    EXPECT_EQ(typeOf("ftp://files.site.com/dir/"), "unknown");
    // A query or fragment makes a page whatever the scheme.
    EXPECT_EQ(typeOf("ftp://files.site.com/a.zip?x"), "htm");
    EXPECT_EQ(typeOf("ftp://files.site.com/a#b"), "htm");
}

TEST(ClassifyLink, SchemeIsTheLowerCasedPrefix)
{
    EXPECT_EQ(ClassifyLink("HTTPS://Site.com/A.pdf").scheme, "https");
    EXPECT_EQ(ClassifyLink("HTTPS://Site.com/A.pdf").type, "pdf");
    EXPECT_EQ(ClassifyLink("Ftp://x.com/a").scheme, "ftp");
    EXPECT_EQ(ClassifyLink("a/b.zip").scheme, "http");
    EXPECT_EQ(ClassifyLink("a/b.zip").type, "zip");
}

TEST(KnownFileTypes, TableMembership)
{
    EXPECT_EQ(knownFileTypeCount(), 550u);
    for (const char* t : {"$$$", "@@@", "123", "bk$", "c", "fits", "gif", "jpeg", "jpg", "mail", "mpeg", "pdf", "theme",
                          "tiff", "xls", "z", "zip", "zoo"})
        EXPECT_TRUE(isKnownFileType(t)) << t;
    for (const char* t : {"htm", "html", "HTML", "ZIP", "Gif", "asp", "php", "mp4", "", "zi", "zipx"})
        EXPECT_FALSE(isKnownFileType(t)) << t;
}

// ---- the sorted list -----------------------------------------------------------------

TEST(MFStringList, FindOrAddFoldsAsciiLettersOnly)
{
    TMFStringList list;
    TMFStringList::Found f = list.FindOrAdd("ABC", true, 7);
    EXPECT_FALSE(f.found);
    EXPECT_EQ(f.index, 0);
    f = list.FindOrAdd("abc", true);
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.index, 0);
    EXPECT_EQ(list.count(), 1u);
    EXPECT_EQ(list[0], "ABC");
    EXPECT_EQ(list.object(0), 7);
    // Bytes of 128 and above are compared as they are: É (0xC9) and é (0xE9) differ.
    list.FindOrAdd("\xC9t\xC9", true);
    f = list.FindOrAdd("\xE9t\xE9", false);
    EXPECT_FALSE(f.found);
    list.FindOrAdd("\xE9t\xE9", true);
    EXPECT_EQ(list.count(), 3u);
    EXPECT_TRUE(list.FindOrAdd("\xC9T\xC9", false).found);
}

TEST(MFStringList, OrderFoldsToUpperCaseAndComparesUnsigned)
{
    TMFStringList list;
    for (const char* s : {"\x80", "_x", "b", "a", "[", "Z", "ab", "abc", "A"})
        list.FindOrAdd(s, true);
    // Letters fold to upper case, so "[" and "_" (after "Z") follow every letter; 0x80 is
    // the largest byte here.
    EXPECT_EQ(entries(list), (std::vector<std::string>{"a", "ab", "abc", "b", "Z", "[", "_x", "\x80"}));
    EXPECT_LT(TMFStringList::compare("ab", "ABC"), 0);
    EXPECT_GT(TMFStringList::compare("abc", "AB"), 0);
    EXPECT_EQ(TMFStringList::compare("xYz", "XyZ"), 0);
    EXPECT_LT(TMFStringList::compare("", "a"), 0);
}

TEST(MFStringList, InsertPositions)
{
    TMFStringList list;
    TMFStringList::Found f = list.FindOrAdd("m", false);
    EXPECT_FALSE(f.found);
    EXPECT_EQ(f.insertAt, 0);
    EXPECT_EQ(list.count(), 0u);
    list.FindOrAdd("b", true);
    list.FindOrAdd("d", true);
    list.FindOrAdd("f", true);
    EXPECT_EQ(list.FindOrAdd("a", false).insertAt, 0);
    EXPECT_EQ(list.FindOrAdd("c", false).insertAt, 1);
    EXPECT_EQ(list.FindOrAdd("e", false).insertAt, 2);
    EXPECT_EQ(list.FindOrAdd("g", false).insertAt, 3);
    EXPECT_EQ(list.count(), 3u);
    f = list.FindOrAdd("E", true, 5);
    EXPECT_EQ(f.index, 2);
    EXPECT_EQ(entries(list), (std::vector<std::string>{"b", "d", "E", "f"}));
    EXPECT_EQ(list.object(2), 5);
    f = list.FindOrAdd("F", false);
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.index, 3);
}

TEST(MFStringList, SortDropsEmptyLinesAndKeepsObjects)
{
    TMFStringList list;
    list.setText("pear\n\nApple\r\nbanana\n\napple pie\n");
    EXPECT_EQ(list.count(), 6u);
    for (std::size_t i = 0; i < list.count(); ++i)
        list.setObject(i, static_cast<std::intptr_t>(i));
    list.Sort();
    EXPECT_EQ(entries(list), (std::vector<std::string>{"Apple", "apple pie", "banana", "pear"}));
    EXPECT_EQ(list.object(0), 2);
    EXPECT_EQ(list.object(3), 0);
    for (const char* s : {"APPLE", "Apple Pie", "BANANA", "Pear"})
        EXPECT_TRUE(list.FindOrAdd(s, false).found) << s;

    TMFStringList keep;
    keep.setDropEmpty(false);
    keep.setText("b\n\na");
    keep.Sort();
    EXPECT_EQ(entries(keep), (std::vector<std::string>{"", "a", "b"}));
}

TEST(MFStringList, DescendingOrder)
{
    TMFStringList list;
    list.setDescending(true);
    list.setText("beta\nAlpha\ngamma\n");
    list.Sort();
    EXPECT_EQ(entries(list), (std::vector<std::string>{"gamma", "beta", "Alpha"}));
    TMFStringList::Found f = list.FindOrAdd("ALPHA", false);
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.index, 2);
    EXPECT_EQ(list.FindOrAdd("delta", true).index, 1);
    EXPECT_EQ(list.FindOrAdd("zeta", true).index, 0);
    EXPECT_EQ(entries(list), (std::vector<std::string>{"zeta", "gamma", "delta", "beta", "Alpha"}));
}

// ---- the queue -----------------------------------------------------------------------

TEST(UrlInQueue, FirstInFirstOutWithRecords)
{
    TUrlInQueue q;
    EXPECT_EQ(q.count(), 0u);
    q.add("http://h/1", TUrlObject{"http://h/", 2, 0, 'H', true, 0});
    q.add("http://h/2", TUrlObject{"http://h/1", 3, 1, 'S', false, 4});
    q.add("http://h/1", TUrlObject{}); // duplicates are the caller's business
    ASSERT_EQ(q.count(), 3u);
    EXPECT_EQ(q[1].url, "http://h/2");
    EXPECT_EQ(q[1].object.referrer, "http://h/1");
    EXPECT_EQ(q[1].object.depth, 3);
    EXPECT_EQ(q[1].object.linkKind, 'S');
    EXPECT_EQ(q[1].object.areaNumber, 4);

    TUrlInQueue::Entry first = q.takeFirst();
    EXPECT_EQ(first.url, "http://h/1");
    EXPECT_EQ(first.object.depth, 2);
    EXPECT_EQ(q.count(), 2u);
    EXPECT_EQ(q[0].url, "http://h/2");

    q.add("http://h/3", TUrlObject{});
    q.remove(1);
    ASSERT_EQ(q.count(), 2u);
    EXPECT_EQ(q[0].url, "http://h/2");
    EXPECT_EQ(q[1].url, "http://h/3");
    q.clear();
    EXPECT_EQ(q.count(), 0u);
    q.add("http://h/4", TUrlObject{});
    EXPECT_EQ(q.takeFirst().url, "http://h/4");
}
