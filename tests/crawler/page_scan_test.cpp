/*
 * Tests the crawler's page scan stage by stage, then as a whole. cleanBody normalises blanks,
 * quotes and control bytes. markText overwrites the last byte of each marker it recognises with a
 * small code, and repairNesting closes containers left open. scanValues reads the value after each
 * attribute code and reports it with its kind, and scanPage runs the whole chain on raw page text.
 * readHead is tested on its own for the head's title, meta and link tags and for refresh targets;
 * the helpers turn "{n}" notation into code bytes and collect reported values in order.
 */
#include "crawler/page_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tarvimo::crawler;

namespace {

// Text with "{n}" standing for the byte n, so expected marker codes read clearly.
std::string codes(std::string_view s)
{
    std::string out;
    // Each "{" must be closed by a "}" around a decimal number. There is no escape, so the text
    // cannot hold a literal "{". For example "a{1}b" becomes three bytes: 'a', the byte 1, then
    // 'b'.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '{') {
            const std::size_t end = s.find('}', i);
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, end - i - 1))));
            // Jumping to the "}" lets the loop's increment step past it, so the next byte read is
            // the one after the code.
            i = end;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string marked(std::string text)
{
    // markText works in place, and its found/not-found result is ignored here; the by-value
    // parameter gives the copy that is marked.
    markText(text);
    return text;
}

std::string repaired(std::string_view text)
{
    // The input is written in "{n}" notation, so it is decoded before repairNesting changes it in
    // place.
    std::string t = codes(text);
    repairNesting(t);
    return t;
}

using Values = std::vector<std::pair<int, std::string>>;

Values scan(std::string_view body)
{
    Values out;
    // Every value is kept as a (kind, value) pair in report order; returning true asks the scanner
    // to go on to the next value.
    scanPage(body, [&](const FoundValue& v) {
        out.emplace_back(v.kind, v.value);
        return true;
    });
    return out;
}

Values scanMarked(std::string_view text)
{
    Values out;
    // Hands text that is already in marked form straight to scanValues, skipping cleaning and
    // marking, so a case can place its codes exactly.
    scanValues(codes(text), [&](const FoundValue& v) {
        out.emplace_back(v.kind, v.value);
        return true;
    });
    return out;
}

std::vector<std::string> values(const Values& vs)
{
    // Drops the kinds, for tests that care only about the values and their order.
    std::vector<std::string> out;
    for (const auto& v : vs)
        out.push_back(v.second);
    return out;
}

using Strings = std::vector<std::string>;

} // namespace

// ---- cleaning ------------------------------------------------------------------------

TEST(CleanBody, BlanksAroundEqualsAndRunsOfBlanks)
{
    // Blanks on either side of "=" vanish and any run of blanks becomes one. "  x " keeps a single
    // blank at each end.
    EXPECT_EQ(cleanBody("a = b"), "a=b");
    EXPECT_EQ(cleanBody("a   =   b"), "a=b");
    EXPECT_EQ(cleanBody("= x"), "=x");
    EXPECT_EQ(cleanBody("a ="), "a=");
    EXPECT_EQ(cleanBody("= ="), "==");
    EXPECT_EQ(cleanBody("x    y"), "x y");
    EXPECT_EQ(cleanBody("  x "), " x ");
    // Double quotes turn into byte 1 (see the next test), so the expected text writes them as {1}.
    EXPECT_EQ(cleanBody("<a href = \"x.htm\">"), codes("<a href={1}x.htm{1}>"));
    EXPECT_EQ(cleanBody(""), "");
}

TEST(CleanBody, QuotesBecomeCodesCommasStay)
{
    // A double quote becomes byte 1 and a single quote byte 2, while the comma passes through
    // unchanged.
    EXPECT_EQ(cleanBody("a\"b'c,d"), codes("a{1}b{2}c,d"));
    EXPECT_EQ(cleanBody("<img src='p.gif'>"), codes("<img src={2}p.gif{2}>"));
    // An empty value keeps the blank before the next attribute.
    EXPECT_EQ(cleanBody("download=\"\" href=x"), codes("download={1}{1} href=x"));
}

TEST(CleanBody, ControlBytesDropOutOthersStay)
{
    // White space separates, as between attributes.
    EXPECT_EQ(cleanBody(std::string("a\tb\r\nc\x01"
                                    "d\x1f"
                                    "e\0f",
                                    12)),
              "a b cdef");
    // Two CR LF pairs in a row still collapse to a single blank.
    EXPECT_EQ(cleanBody("a\r\n\r\nb"), "a b");
    EXPECT_EQ(cleanBody("<a\nhref=x>"), "<a href=x>");
    // DEL and the bytes of double-byte characters are page text.
    EXPECT_EQ(cleanBody("\x7f\xc4\xcf\xbe\xa9"), "\x7f\xc4\xcf\xbe\xa9");
    // A control byte between "=" and the value does not keep the blank in front of it.
    EXPECT_EQ(cleanBody("href=\n x"), "href=x");
}

// ---- marking -------------------------------------------------------------------------

TEST(MarkText, CodesReplaceTheLastByteOfEachMarker)
{
    // "<a" loses its "a" to code 14, and " href=" loses its "=" to code 4. Matching ignores letter
    // case, as the upper-case line shows, and a closing "</A>" loses its ">" to code 16.
    EXPECT_EQ(marked("<a href=x>"), codes("<{14} href{4}x>"));
    EXPECT_EQ(marked("<A HREF=X></A>"), codes("<{14} HREF{4}X></A{16}"));
    // Each attribute gets its own code: src gives 6 and option's value gives 5.
    EXPECT_EQ(marked("<img src=p.gif>"), codes("<img src{6}p.gif>"));
    EXPECT_EQ(marked("<frame src=l.htm></frame>"), codes("<fram{14} src{6}l.htm></fram{16}>"));
    EXPECT_EQ(marked("<option value=/x>a</option>"), codes("<optio{14} value{5}/x>a</option{16}"));
    // "<applet" is marked twice: once as "<a" at its start and once in full at its last letter.
    EXPECT_EQ(marked("<applet code=x></applet>"), codes("<{14}pple{14} code=x></applet{16}"));
    // "/>" counts as a closing marker, so its ">" takes code 16.
    EXPECT_EQ(marked("<a/>"), codes("<{14}/{16}"));
    // The call marker includes the blank after "(", and it is that blank which becomes code 4, in
    // either letter case.
    EXPECT_EQ(marked("openwin( p.htm"), codes("openwin({4}p.htm"));
    EXPECT_EQ(marked("OpenWin( p.htm"), codes("OpenWin({4}p.htm"));
}

TEST(MarkText, LaterPatternWinsOnTheSameByte)
{
    // " HREF=" and "BASE HREF=" end on the same "=": the base address code stays.
    EXPECT_EQ(marked("<base href=/d/>"), codes("<base href{7}/d/>"));
    EXPECT_EQ(marked("<BASE HREF=/d/>"), codes("<BASE HREF{7}/d/>"));
}

TEST(MarkText, MismatchRestartsAtTheSecondPosition)
{
    // After a mismatch the search resumes one byte after the start of the failed match, so the
    // second "<" can begin "<a".
    EXPECT_EQ(marked("<<a"), codes("<<{14}"));
    // In the same way, the second of the two blanks begins " src=".
    EXPECT_EQ(marked("  src="), codes("  src{6}"));
    // The first " href" is followed by a blank rather than "=", and the retry from its next byte
    // finds the second " href=".
    EXPECT_EQ(marked("x href href=y"), codes("x href href{4}y"));
}

TEST(MarkText, NothingFoundLeavesTheText)
{
    std::string t = "plain text with hre f= and <b>bold</b>";
    // "hre f=" is split by a blank and "<b>" is no marker, so false comes back and the text is
    // untouched.
    EXPECT_FALSE(markText(t));
    EXPECT_EQ(t, "plain text with hre f= and <b>bold</b>");
    std::string m = "x <a";
    // A marker that ends on the last byte of the text still counts.
    EXPECT_TRUE(markText(m));
}

// ---- nesting repair ------------------------------------------------------------------

TEST(RepairNesting, AnOpeningInsideAnOpenContainerClosesItFirst)
{
    // The repair overwrites the byte just before the second opening code (the "<" here) with
    // closing code 16, so the text keeps its length.
    EXPECT_EQ(repaired("<{14} href{4}a <{14} href{4}b"), codes("<{14} href{4}a {16}{14} href{4}b"));
    // Here the byte that is overwritten is the first opening code itself.
    EXPECT_EQ(repaired("x{14}{14}"), codes("x{16}{14}"));
    // Too near the start to repair.
    EXPECT_EQ(repaired("{14}{14}"), codes("{14}{14}"));
    // Properly closed containers, and closings without an opening, are left alone.
    EXPECT_EQ(repaired("<{14}x{16}<{14}y{16}"), codes("<{14}x{16}<{14}y{16}"));
    EXPECT_EQ(repaired("a{16}b{14}c"), codes("a{16}b{14}c"));
    // Three openings in a row: each one closes the one before.
    EXPECT_EQ(repaired("<{14}a<{14}b<{14}"), codes("<{14}a{16}{14}b{16}{14}"));
}

// ---- value scanning ------------------------------------------------------------------

TEST(ScanValues, CollectingAValue)
{
    // Blanks before the value are skipped and a blank ends it, so "rest" is not part of the value.
    EXPECT_EQ(scanMarked("{4}   x.htm rest"), (Values{{4, "x.htm"}}));
    // ">" ends a value just as a blank does, and each value carries the kind of the code in front
    // of it.
    EXPECT_EQ(scanMarked("{6}a.gif>{5}/p/q "), (Values{{6, "a.gif"}, {5, "/p/q"}}));
    // A value still open at the end of the text is dropped.
    EXPECT_EQ(scanMarked("{4}a.htm "
                         "{4}b.htm"),
              (Values{{4, "a.htm"}}));
    // A container code discards the value being read; a new attribute code restarts it.
    EXPECT_EQ(scanMarked("{4}abc{14}def "), Values{});
    EXPECT_EQ(scanMarked("{4}abc{16}def "), Values{});
    // Code 6 abandons "abc" and starts "def" under kind 6.
    EXPECT_EQ(scanMarked("{4}abc{6}def "), (Values{{6, "def"}}));
}

TEST(ScanPage, AnchorsInEveryWriting)
{
    // One anchor per line, in different quoting, case and spacing. The fifth and sixth anchors
    // give no value, so the expected list runs from page4.htm straight to the double-byte name,
    // which passes through byte for byte.
    const std::string page = "<p><a href = \"page1.htm\">One</a>\n"
                             "<A HREF=PAGE2.HTM>Two</A>\n"
                             "<a href='page3.htm' target=_blank>Three</a>\n"
                             "<a href=\"javascript:openwin('page4.htm')\">Four</a>\n"
                             "<a href=\"javascript:top.window.close()\">Close</a>\n"
                             "<a href=Top.Window.htm>Five</a>\n"
                             "<a href=\"\xc4\xcf\xbe\xa9.htm\">Six</a></p>";
    EXPECT_EQ(
        scan(page),
        (Values{{4, "page1.htm"}, {4, "PAGE2.HTM"}, {4, "page3.htm"}, {4, "page4.htm"}, {4, "\xc4\xcf\xbe\xa9.htm"}}));
}

TEST(ScanPage, EmbeddedObjectsAndFrames)
{
    // Images, frames and scripts all report their src values with kind 6, whatever the letter case
    // of the attribute and the blanks around "=".
    EXPECT_EQ(scan("<img src=\"logo.gif\" alt=x><frame src=left.htm><script SRC = 'a.js'></script>"),
              (Values{{6, "logo.gif"}, {6, "left.htm"}, {6, "a.js"}}));
}

TEST(ScanPage, OptionValuesOnlyWhenTheyLookLikePaths)
{
    // Only "/cat/1.htm" and "/d/2.htm" survive. The number, the value with a semicolon and the
    // plain word are dropped, and an attribute after an unquoted value does not spoil it.
    const std::string page = "<select><option value=\"/cat/1.htm\">A</option>"
                             "<option value=12>B</option>"
                             "<option value=\"/a;b\">C</option>"
                             "<option value=/d/2.htm selected>D</option>"
                             "<option value=\"none\">E</option></select>";
    EXPECT_EQ(scan(page), (Values{{5, "/cat/1.htm"}, {5, "/d/2.htm"}}));
}

TEST(ScanPage, BaseAddress)
{
    // The base address comes first with kind 7, ahead of the anchor's kind 4, following page
    // order.
    EXPECT_EQ(scan("<head><base href=\"http://other.com/dir/\"></head><a href=x.htm>"),
              (Values{{7, "http://other.com/dir/"}, {4, "x.htm"}}));
}

TEST(ScanPage, ValuesCutAtAngleBrackets)
{
    // An unquoted value stops at the "<" of the next tag; when "<" comes straight after "=", there
    // is no value at all.
    EXPECT_EQ(values(scan("<a href=x.htm<b>bold</b>")), Strings{"x.htm"});
    EXPECT_EQ(values(scan("<a href=<b>bold</b>")), Strings{});
    EXPECT_EQ(values(scan("<img src=p.gif>")), Strings{"p.gif"});
}

TEST(ScanPage, CallsAndBracketsInValues)
{
    // The argument of a call is the link.
    EXPECT_EQ(values(scan("<a href=go(p.htm)>")), Strings{"p.htm"});
    EXPECT_EQ(values(scan("<a href=f(x.htm>")), Strings{"x.htm"});
    // What is left with a bracket or plus in it is no link.
    for (const char* page : {"<a href=a+b.htm>", "<a href=list[1].htm>", "<a href=x]y.htm>", "<a href=x)y.htm>",
                             "<a href=(x.htm)>", "<a href=go((x))>", "<a href==>", "<a href=\"\">x</a>"})
        EXPECT_EQ(scan(page), Values{}) << page;
}

TEST(ScanPage, QuotedValuesEndAtTheirQuoteAndAreDecoded)
{
    // A quoted value ends only at its own closing quote, so brackets, a plus, blanks and even ">"
    // stay in it, and "&amp;" decodes to "&".
    EXPECT_EQ(values(scan("<a href=\"../wiki/C11_(C_standard_revision)\">C11</a>"
                          "<a href='a+b [1].htm'>x</a><a href=\"x.htm?a=1&amp;b=2>\">y</a>")),
              (Strings{"../wiki/C11_(C_standard_revision)", "a+b [1].htm", "x.htm?a=1&b=2>"}));
    // Numeric character references are decoded in quoted and unquoted values alike.
    EXPECT_EQ(values(scan("<a href=\"issue?&#64;action=x&amp;y=1\">i</a>"
                          "<a href=mailto:docs&#37;&#52;&#48;python&#46;org>m</a>")),
              (Strings{"issue?@action=x&y=1", "mailto:docs%40python.org"}));
    // An empty attribute before href, a line break between attributes and blanks inside the quotes
    // all leave just the file name.
    EXPECT_EQ(values(scan("<a download=\"\" href=\"f.zip\">f</a><a class=\"x\"\nhref=\" g.htm \">g</a>")),
              (Strings{"f.zip", "g.htm"}));
    // Inside a quoted javascript call, only the first quoted argument is reported.
    EXPECT_EQ(values(scan("<a href=\"javascript:openwin('p.htm','w')\">")), Strings{"p.htm"});
    // Markup shown as text is no link; a decoded control byte is escaped.
    EXPECT_EQ(values(scan("<code>&lt;a href=&quot;x.htm&quot;&gt;</code> <a href=\"a&#1;b&#10;c\">")),
              Strings{"a%01bc"});
}

TEST(ScanPage, UnfinishedValuesAreDropped)
{
    // The value runs to the end of the page with nothing to close it, so it is dropped.
    EXPECT_EQ(scan("<a href=last.htm"), Values{});
    // The closing marker ends the container before the value is complete.
    EXPECT_EQ(scan("<a href=x.htm</a>"), Values{});
    // Without any marker the scanner reports nothing, even though "href" appears in the text.
    EXPECT_EQ(scan("no markers here, href or not"), Values{});
}

TEST(ScanPage, StopsWhenTheCallbackSaysSo)
{
    // There are three anchors, but the callback returns false after the second value, so the third
    // is never reported.
    const std::string page = "<a href=1.htm> <a href=2.htm> <a href=3.htm>";
    Strings seen;
    scanPage(page, [&](const FoundValue& v) {
        seen.push_back(v.value);
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (Strings{"1.htm", "2.htm"}));
}

// ---- title and meta tags -------------------------------------------------------------

namespace {
std::vector<Strings> tagRows(const HeadInfo& h)
{
    // Flattens each tag to its type and its three attribute/value pairs, with unused slots as
    // empty strings, so whole rows can be compared.
    std::vector<Strings> rows;
    for (const MetaTag& t : h.tags)
        rows.push_back({t.type, t.attrib[0], t.value[0], t.attrib[1], t.value[1], t.attrib[2], t.value[2]});
    return rows;
}
} // namespace

TEST(ReadHead, TitleFromTheHeadOnly)
{
    // The title sits in a head whose tags mix letter cases. The line break inside it becomes a
    // blank, while the quotes and comma stay. The second title lies in the body and is ignored.
    const HeadInfo h = readHead("<html><HEAD>\r\n<title>My\nPage, \"new\"</title>\n</Head>"
                                "<body><title>not this</title></body></html>");
    EXPECT_EQ(tagRows(h), (std::vector<Strings>{{"TITLE", "TITLE", "My Page, \"new\"", "", "", "", ""}}));
    EXPECT_TRUE(h.refresh.empty());
    // With no head element at all, neither the title nor the meta tag is read.
    EXPECT_TRUE(readHead("<title>x</title><meta name=a content=b>").tags.empty());
}

TEST(ReadHead, MetaTagsQuotedAndUnquoted)
{
    // Quoted values keep their letter case, while unquoted values and every attribute name come
    // back upper-cased. The meta with four attributes, the bare base, "<metax", the script and the
    // meta after "</head>" give no row, but a link tag does.
    const HeadInfo h = readHead("<head><title>T</title>\n"
                                "<meta name=\"Keywords\" content=\"Red Apples, green\">\n"
                                "<META name=keywords content=abc>\n"
                                "<meta name = \"a\" content = \"b\"/>\n"
                                "<meta a=1 b=2 c=\"Three x\">\n"
                                "<meta a=1 b=2 c=3 d=4>\n"
                                "<link rel=stylesheet href=s.css>\n"
                                "<base> <metax a=1> <script src=x.js></script>\n"
                                "</head><meta name=after content=head>");
    EXPECT_EQ(tagRows(h), (std::vector<Strings>{
                              {"TITLE", "TITLE", "T", "", "", "", ""},
                              {"META", "NAME", "Keywords", "CONTENT", "Red Apples, green", "", ""},
                              {"META", "NAME", "KEYWORDS", "CONTENT", "ABC", "", ""},
                              {"META", "NAME", "a", "CONTENT", "b", "", ""},
                              {"META", "A", "1", "B", "2", "C", "Three x"},
                              {"LINK", "REL", "STYLESHEET", "HREF", "S.CSS", "", ""},
                          }));
}

TEST(ReadHead, RefreshTargets)
{
    // The target after "url=" is taken from the content value, and the tag itself is also recorded
    // as a row.
    HeadInfo h = readHead("<head><meta http-equiv=\"Refresh\" content=\"5; url=next.htm\"></head>");
    EXPECT_EQ(h.refresh, Strings{"next.htm"});
    EXPECT_EQ(tagRows(h),
              (std::vector<Strings>{{"META", "HTTP-EQUIV", "Refresh", "CONTENT", "5; url=next.htm", "", ""}}));

    // Unquoted content needs no blank after ";", and the target is upper-cased like every unquoted
    // value.
    h = readHead("<head><meta http-equiv=refresh content=0;url=/go/p.htm></head>");
    EXPECT_EQ(h.refresh, Strings{"/GO/P.HTM"}) << "an unquoted value is upper-cased";

    // Blanks around the "=" after URL are tolerated, and the quoted target keeps its case.
    h = readHead("<head><meta http-equiv=\"REFRESH\" content=\"0; URL = http://h.com/a.htm\"></head>");
    EXPECT_EQ(h.refresh, Strings{"http://h.com/a.htm"});

    // A fourth attribute gives no event, but the refresh still counts.
    h = readHead("<head><meta http-equiv=\"refresh\" content=\"0;URL=a.htm\" x=1 y=2></head>");
    EXPECT_TRUE(h.tags.empty());
    EXPECT_EQ(h.refresh, Strings{"a.htm"});

    // The names must come in this order, and the first value must be a refresh.
    EXPECT_TRUE(readHead("<head><meta content=\"0;url=b.htm\" http-equiv=\"refresh\"></head>").refresh.empty());
    // An http-equiv other than refresh gives no target, even with a url in the content.
    EXPECT_TRUE(readHead("<head><meta http-equiv=\"expires\" content=\"0;url=c.htm\"></head>").refresh.empty());
    // A refresh with only a delay and no url gives no target either.
    EXPECT_TRUE(readHead("<head><meta http-equiv=\"refresh\" content=\"30\"></head>").refresh.empty());
}
