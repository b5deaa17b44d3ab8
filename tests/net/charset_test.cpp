// Charset detection: header, the page's own declaration, the bytes, and the older rules.
#include "net/charset.h"

#include "base/text.h"

#include <gtest/gtest.h>

namespace tarvimo::net {
namespace {

using C = PageCharset;
std::string g(std::string_view utf8) { return text::utf8ToGbk(utf8); }
const std::string kUtf8Text = "北京市朝阳区某某科技有限公司 电话：010-12345678";
// "台北市信義區某某科技有限公司 電話：02-12345678" in Big5.
const std::string kBig5Text =
    "\xA5x\xA5_\xA5\xAB\xABH\xB8q\xB0\xCF\xACY\xACY\xAC\xEC\xA7\xDE\xA6\xB3\xAD\xAD\xA4\xBD\xA5q "
    "\xB9q\xB8\xDC\xA1G02-12345678";

TEST(Charset, HeaderThenDeclarationThenBytes)
{
    const struct {
        std::string contentType, page;
        C want;
    } cases[] = {
        {"text/html; charset=utf-8", "<p>x</p>", C::Utf8},
        {"text/html;charset=\"GB2312\"", "<meta charset=utf-8>", C::Gbk},
        {"text/html; Charset = big5", "", C::Big5},
        {"text/html; charset=iso-8859-1", "<meta charset=gbk>" + g("公司"), C::Gbk}, // unknown to us: passed over
        {"text/html", "<meta charset=\"utf-8\">", C::Utf8},
        {"", "<meta charset=utf-8>", C::Utf8},
        {"", "<head><META  CHARSET = 'UTF-8' /></head>", C::Utf8},
        {"", "<meta charset=x-gbk>", C::Gbk},
        {"", "<meta charset=\" GB18030 \">", C::Gbk},
        {"", "<meta charset=big5-hkscs>", C::Big5},
        {"", "<meta charset=unicode-1-1-utf-8>", C::Utf8},
        {"", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", C::Gbk},
        {"", "<meta content='text/html;charset=big5' http-equiv=content-type>", C::Big5},
        {"", "<?xml version=\"1.0\" encoding=\"GBK\"?><html>", C::Gbk},
        {"", "\xEF\xBB\xBF<p>x</p>", C::Utf8},
        // Where no browser looks: a comment, a meta tag without http-equiv, the body.
        {"", "<!-- <meta charset=big5> --><meta charset=gbk>", C::Gbk},
        {"", "<meta content=\"text/html; charset=big5\"><p>x</p>", C::Big5}, // only as the word "big5"
        {"", "<body><meta charset=big5>" + g("北京市朝阳区某某科技有限公司"), C::Gbk},
        // A declaration outranks the older rules' words anywhere in the page.
        {"", "<meta charset=gb2312>" + g("繁体版") + " <a href=/big5/>big5</a>", C::Gbk},
        {"", "<meta charset=gbk><pre>charset=utf-8</pre>", C::Gbk},
        {"", "<pre>Charset=UTF-8</pre>", C::Utf8},
        {"", "<a href=/big5/>big5</a>", C::Big5},
        // The bytes alone.
        {"", kUtf8Text, C::Utf8},
        {"", g(kUtf8Text), C::Gbk},
        {"", "<p>" + kBig5Text + "</p>", C::Big5},
        {"", "<p>plain ASCII</p>", C::Unknown},
        // A claim the bytes contradict is passed over.
        {"text/html; charset=utf-8", g(kUtf8Text), C::Gbk},
        {"", "<meta charset=gbk>" + kUtf8Text, C::Utf8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detectCharset(c.contentType, c.page), c.want) << c.contentType << " | " << c.page;
    // The head region only: a declaration far into the page does not count.
    EXPECT_EQ(declaredCharset(std::string(kDeclarationWindow, ' ') + "<meta charset=big5>"), C::Unknown);
}

} // namespace
} // namespace tarvimo::net
