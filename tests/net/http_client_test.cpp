// The engine's HTTP client against real servers on 127.0.0.1: a local HTTP(S) server,
// raw sockets that misbehave, and a real tinyproxy.
#include "net/http_client.h"
#include "net/internet_control.h"
#include "net/url_resolve.h"

#include "support/local_http_server.h"
#include "support/raw_sockets.h"
#include "support/test_certificates.h"
#include "support/tiny_proxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace tarvimo::net {
namespace {

using fixtures::FullBacklogListener;
using fixtures::LocalHttpServer;
using fixtures::RawSocketServer;
using fixtures::RecordedRequest;
using fixtures::RefusingPort;
using fixtures::TestCertificates;
using fixtures::TinyProxy;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// "Did not hang": far below the 30-60 s a stalled peer would hold a transfer, far above
// what the work needs even on a loaded sanitizer build.
constexpr auto kPromptly = 2s;
// kPromptly bounds the time from cancel() to the call's return; kNoHang bounds whole requests and
// the polling loops.
constexpr auto kNoHang = 10s;

// compare(0, n, prefix) looks at the first n characters of s. A shorter s compares unequal and
// gives false; an empty prefix gives true.
bool startsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The server is declared first so the client, destroyed first, closes its connections
// before the server stops.
class HttpClientTest : public ::testing::Test {
protected:
    LocalHttpServer server;
    // One client is shared by all steps of a test, so its settings, cookies and kept connection
    // carry from one request to the next unless the test changes them.
    HttpClient client;
};

// ---- requests and what the server sees --------------------------------------------

TEST_F(HttpClientTest, GetReturnsTheBodyBytesExactly)
{
    // Every byte value 0 to 255 once, NUL included, so any altered or dropped byte shows up.
    std::string every(256, '\0');
    for (int i = 0; i < 256; ++i)
        every[static_cast<std::size_t>(i)] = static_cast<char>(i);
    // 3 MiB plus 17 bytes from a fixed seed: the same data every run, and an odd size that sits on
    // no power-of-two boundary.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    std::mt19937 random(7);
    for (char& c : big)
        c = static_cast<char>(random());
    server.setPage("/every", every, "application/octet-stream");
    server.setPage("/big", big, "application/octet-stream");
    // GBK bytes with a matching charset in the content type; the server may compress this body,
    // the binary ones above it not.
    server.setPage("/gbk.html", "<p>\xC4\xE3\xBA\xC3</p>", "text/html; charset=gbk");

    HttpResult r = client.get(server.url("/every"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, every);
    EXPECT_EQ(r.contentType, "application/octet-stream");
    // Without a redirect, the effective address is the one requested.
    EXPECT_EQ(r.effectiveUrl, server.url("/every"));
    EXPECT_TRUE(r.error.empty());

    r = client.get(server.url("/big"));
    ASSERT_TRUE(r.success()) << r.error;
    // Compared with EXPECT_TRUE so that a failure prints only the size, not 3 MiB of bytes.
    EXPECT_TRUE(r.body == big) << "3 MiB body differs (size " << r.body.size() << ")";

    // A text page the server may compress arrives decoded, byte for byte.
    r = client.get(server.url("/gbk.html"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.body, "<p>\xC4\xE3\xBA\xC3</p>");
    EXPECT_EQ(r.contentType, "text/html; charset=gbk");
}

// fetch returns a value or a reason of the form "<address>: <cause>". get returns the body, or an
// empty string when there is none.
TEST_F(HttpClientTest, PageGetterSaysWhyThereIsNoBody)
{
    server.setPage("/p", "body");
    // The getter is constructed with 2000.
    const TinternetControl internet(2000);
    EXPECT_EQ(internet.fetch(server.url("/p")).valueOr(""), "body");
    const auto missing = internet.fetch(server.url("/none"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.reason(), server.url("/none") + ": HTTP status 404");
    EXPECT_EQ(internet.get(server.url("/none")), "");
    const RefusingPort refusing;
    const auto refused = internet.fetch(refusing.url("/"));
    ASSERT_FALSE(refused);
    // Only the prefix is checked, because the text after "connection failed" may carry more
    // detail.
    EXPECT_TRUE(startsWith(refused.reason(), refusing.url("/") + ": connection failed")) << refused.reason();
}

// post joins the given lines with '&'; without a content type it sends
// application/x-www-form-urlencoded, which /post-echo hands back along with the body.
TEST_F(HttpClientTest, PostSendsTheLinesJoinedWithTheContentType)
{
    HttpResult r = client.post(server.url("/post-echo"), {"kw=abc", "page=1", "x=%C4%E3"});
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.body, "kw=abc&page=1&x=%C4%E3");
    EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
    // Form values holding GBK bytes or blanks go out as form data.
    r = client.post(server.url("/post-echo"), {"kw=\xC4\xE3 a", "p=1"});
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.body, "kw=%C4%E3%20a&p=1");

    const std::string gbkXml = "<q>\xC4\xE3</q>";
    // With a content type that is not form data, the body goes out byte for byte, with no
    // encoding.
    r = client.post(server.url("/post-echo"), {gbkXml}, "text/xml; charset=gbk");
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.body, gbkXml);
    EXPECT_EQ(r.contentType, "text/xml; charset=gbk");

    // A body well past the size at which libcurl would wait for "100 Continue".
    const std::string line(200000, 'v');
    // 200000 bytes plus "a=" and "&b=2" must come back whole, so a body this large is sent in
    // full.
    r = client.post(server.url("/post-echo"), {"a=" + line, "b=2"}, "text/plain");
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.body, "a=" + line + "&b=2");

    // The request after a POST is a plain GET again.
    r = client.get(server.url("/headers"));
    ASSERT_TRUE(r.success()) << r.error;
    // Four POSTs and then one GET make five requests. The last one carrying no body and no
    // Content-Type shows nothing of a POST is left on the client.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[4].method, "GET");
    EXPECT_TRUE(requests[4].body.empty());
    EXPECT_FALSE(requests[4].hasHeader("Content-Type"));
}

TEST_F(HttpClientTest, UserAgentRefererAndExtraHeaderReachTheServer)
{
    client.setUserAgent("Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)");
    client.setReferer("http://127.0.0.1/start.html");
    // The header name is sent as given, here in lower case, which is why the echo is searched for
    // "cookie:".
    client.setExtraHeader("cookie", "sid=1; lang=gb");

    HttpResult r = client.get(server.url("/headers"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_NE(r.body.find("\nUser-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)\n"), std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("\nReferer: http://127.0.0.1/start.html\n"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\ncookie: sid=1; lang=gb\n"), std::string::npos) << r.body;

    // /cookie echoes the Cookie header it received, so the extra header was sent as the Cookie
    // header.
    r = client.get(server.url("/cookie"));
    EXPECT_EQ(r.body, "sid=1; lang=gb");

    // The set-up holds for later requests until changed; empty values remove the headers.
    client.setUserAgent("");
    client.setReferer("");
    client.setExtraHeader("", "");
    ASSERT_TRUE(client.get(server.url("/headers")).success());
    const RecordedRequest last = server.requests().back();
    EXPECT_FALSE(last.hasHeader("User-Agent"));
    EXPECT_FALSE(last.hasHeader("Referer"));
    EXPECT_FALSE(last.hasHeader("Cookie"));
}

// Each CR and LF in a value becomes a space: "a\r\nX-Injected: 1" arrives as "a  X-Injected: 1",
// with two spaces, inside one header.
TEST_F(HttpClientTest, ExtraHeaderCannotAddLines)
{
    client.setExtraHeader("X-Note", "a\r\nX-Injected: 1");
    ASSERT_TRUE(client.get(server.url("/headers")).success());
    const RecordedRequest last = server.requests().back();
    EXPECT_EQ(last.header("X-Note"), "a  X-Injected: 1");
    EXPECT_FALSE(last.hasHeader("X-Injected"));
}

// HTTP/1.1 is the default. setHttp10(true) makes later requests HTTP/1.0, which both the echoed
// version line and the recorded request show.
TEST_F(HttpClientTest, ProtocolVersionSeenByTheServer)
{
    HttpResult r = client.get(server.url("/headers"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_NE(r.body.find("\nversion: HTTP/1.1\n"), std::string::npos) << r.body;

    client.setHttp10(true);
    r = client.get(server.url("/headers"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_NE(r.body.find("\nversion: HTTP/1.0\n"), std::string::npos) << r.body;
    EXPECT_EQ(server.requests().back().version, "HTTP/1.0");
}

// A 404 or 500 is a finished transfer: ok is true with the server's body and no error text, while
// success() is false for these statuses.
TEST_F(HttpClientTest, ErrorStatusIsACompleteResponse)
{
    for (long code : {404L, 500L}) {
        HttpResult r = client.get(server.url("/status/" + std::to_string(code)));
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_FALSE(r.success());
        EXPECT_EQ(r.status, code);
        EXPECT_EQ(r.body, "status " + std::to_string(code));
        EXPECT_TRUE(r.error.empty());
    }
}

// Cookies sent by a site are kept per client: a second HttpClient starts with none and sends an
// empty Cookie value.
TEST_F(HttpClientTest, CookiesSetByTheSiteGoBackFromTheSameClientOnly)
{
    ASSERT_TRUE(client.get(server.url("/set-cookie?sid=42")).success());
    EXPECT_EQ(client.get(server.url("/cookie")).body, "sid=42");

    HttpClient other;
    EXPECT_EQ(other.get(server.url("/cookie")).body, "");
}

// The raw address carries bytes above 0x7F, a blank and a tab. The wire target shows each as %XX
// while %41 stays as written, and the server decodes %41 to "A" in path.
TEST_F(HttpClientTest, AddressBytesOutsidePrintableAsciiAreSentPercentEncoded)
{
    HttpResult r = client.get(server.url("/raw/\xC4\xE3 a%41?q=\xBA\xC3&t=\t"));
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 404);
    // Exactly one request: the 404 is taken as the answer and not retried.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/raw/%C4%E3%20a%41?q=%BA%C3&t=%09");
    EXPECT_EQ(server.requests()[0].path, "/raw/\xC4\xE3 aA");
}

// encodeUrl is static: it turns bytes outside printable ASCII, and the blank, into %XX and leaves
// every other byte as it is.
TEST(HttpClientEncodeUrl, EncodesBlanksControlsAndHighBytesOnly)
{
    EXPECT_EQ(HttpClient::encodeUrl("http://h/a b"), "http://h/a%20b");
    EXPECT_EQ(HttpClient::encodeUrl("http://h/\xC4\xE3"), "http://h/%C4%E3");
    // Built with an explicit length of 4 so the leading NUL stays in the string. NUL, 0x1F, 0x7F
    // and 0xFF are each encoded.
    EXPECT_EQ(HttpClient::encodeUrl(std::string("\x00\x1F\x7F\xFF", 4)), "%00%1F%7F%FF");
    // Printable ASCII, escapes already made (valid or not) and reserved marks stay.
    const std::string printable = "http://u:p@h:81/p;x?a=%C4%e3&b=%zz&c=~!*'()[]|#f";
    EXPECT_EQ(HttpClient::encodeUrl(printable), printable);
    // An empty address encodes to an empty string.
    EXPECT_EQ(HttpClient::encodeUrl(""), "");
}

// A file address fails with "unsupported protocol" and no body, both when asked for directly and
// when a server redirects to it.
TEST_F(HttpClientTest, OnlyWebAddressesAreFetched)
{
    HttpResult r = client.get("file:///etc/hostname");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(startsWith(r.error, "unsupported protocol")) << r.error;

    // Nor may a server send the client there.
    server.on("GET", "/to-file",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
    r = client.get(server.url("/to-file"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(startsWith(r.error, "unsupported protocol")) << r.error;
}

// ---- redirects ---------------------------------------------------------------------

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTenHops)
{
    // /redirect/10 counts down to /redirect/0: 10 redirects plus the final page make 11 requests.
    // /redirect/11 would need an 11th redirect and fails.
    HttpResult r = client.get(server.url("/redirect/10"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.body, "redirect done");
    EXPECT_EQ(r.effectiveUrl, server.url("/redirect/0"));
    EXPECT_EQ(server.requestCount(), 11u);

    r = client.get(server.url("/redirect/11"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(startsWith(r.error, "too many redirects")) << r.error;
}

TEST_F(HttpClientTest, AfterRedirectsBodyAndTypeAreTheLastResponses)
{
    // The 301 carries its own HTML body, which must not leak into the result: body and type come
    // from /target.
    server.on("GET", "/moved", [](const httplib::Request&, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", "/target");
        res.set_content("<p>moved to /target</p>", "text/html");
    });
    server.setPage("/target", "the target", "text/plain");
    HttpResult r = client.get(server.url("/moved"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.body, "the target");
    EXPECT_EQ(r.contentType, "text/plain");
    EXPECT_EQ(r.effectiveUrl, server.url("/target"));
}

TEST_F(HttpClientTest, RedirectLoopFails)
{
    // A loop fails after the same 11 requests as the hop limit above.
    HttpResult r = client.get(server.url("/redirect-loop"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.success());
    EXPECT_TRUE(startsWith(r.error, "too many redirects")) << r.error;
    EXPECT_EQ(server.requestCount(), 11u);
}

TEST_F(HttpClientTest, RedirectIsReturnedWhenNotFollowed)
{
    // With following turned off, the 302 itself is the result: ok, still at the first address, one
    // request. Turning following back on works again on the same client.
    client.setFollowRedirects(false);
    HttpResult r = client.get(server.url("/redirect/3"));
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.effectiveUrl, server.url("/redirect/3"));
    EXPECT_EQ(server.requestCount(), 1u);

    client.setFollowRedirects(true);
    EXPECT_EQ(client.get(server.url("/redirect/3")).body, "redirect done");
}

// ---- peers that fail or misbehave --------------------------------------------------

TEST(HttpClientFailure, RefusedConnection)
{
    // A refused connect has no status, is neither a time-out nor a cancel, and leaves no kept
    // connection.
    RefusingPort refusing;
    HttpClient client;
    HttpResult r = client.get(refusing.url("/"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(startsWith(r.error, "connection failed")) << r.error;
    EXPECT_FALSE(client.isConnected());
}

TEST(HttpClientFailure, ConnectionResetInTheMiddleOfTheBody)
{
    // The peer announces 100000 bytes, sends 5000 and then resets, which is reported as a
    // connection lost while receiving.
    RawSocketServer peer("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'),
                         RawSocketServer::Ending::Reset);
    HttpClient client;
    HttpResult r = client.get(peer.url("/"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(startsWith(r.error, "connection lost while receiving")) << r.error;
    EXPECT_FALSE(client.isConnected());
}

TEST(HttpClientFailure, ConnectionClosedBeforeTheWholeBody)
{
    // Content-Length is 100 but only the 9 bytes "only this" arrive before a clean close.
    RawSocketServer peer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", RawSocketServer::Ending::Close);
    HttpClient client;
    HttpResult r = client.get(peer.url("/"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(startsWith(r.error, "connection closed before the whole body arrived")) << r.error;
}

TEST(HttpClientFailure, GarbageInsteadOfAResponse)
{
    // The peer keeps the connection open after its garbage: the client must not wait.
    for (const std::string& reply :
         {std::string("this is not HTTP at all\r\n\r\n"), std::string("HTTP/1.1 abc\r\n\r\n"),
          std::string("\x16\x03\x01\x00\x05garbage", 12)}) {
        // The 30 s read time-out and the held connection mean only recognising the reply as
        // invalid can end the call within kNoHang; timedOut false confirms a time-out did not end
        // it.
        RawSocketServer peer(reply, RawSocketServer::Ending::Hold);
        HttpClient client;
        client.setReadTimeoutMs(30000);
        const auto start = Clock::now();
        HttpResult r = client.get(peer.url("/"));
        EXPECT_LT(Clock::now() - start, kNoHang);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.timedOut);
        EXPECT_TRUE(startsWith(r.error, "invalid response")) << r.error;
    }
}

TEST(HttpClientFailure, EmptyReply)
{
    // The peer closes without sending a byte.
    RawSocketServer peer("", RawSocketServer::Ending::Close);
    HttpClient client;
    HttpResult r = client.get(peer.url("/"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(startsWith(r.error, "empty reply")) << r.error;
}

TEST_F(HttpClientTest, ReadTimeOutEndsAStalledBody)
{
    // The status 200 arrived before the stall, so the result keeps it. The error text names the
    // 1000 ms of silence, and the broken transfer drops the connection.
    client.setReadTimeoutMs(1000);
    const auto start = Clock::now();
    HttpResult r = client.get(server.url("/stall?bytes=100"));
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.error, "read time-out: nothing received for 1000 ms");
    EXPECT_FALSE(client.isConnected());
}

TEST_F(HttpClientTest, ReadTimeOutEndsAWaitForTheResponse)
{
    // No headers ever arrive here, so the status stays 0.
    client.setReadTimeoutMs(1000);
    const auto start = Clock::now();
    HttpResult r = client.get(server.url("/stall-headers"));
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(startsWith(r.error, "read time-out")) << r.error;
}

TEST_F(HttpClientTest, ReadTimeOutCountsSilenceNotTheWholeTransfer)
{
    // 12 bytes 150 ms apart take about 1.8 s, longer than the 1 s read time-out, yet
    // no gap comes near it.
    client.setReadTimeoutMs(1000);
    HttpResult r = client.get(server.url("/slow?bytes=12&interval_ms=150"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.body, "012345678901");
}

TEST_F(HttpClientTest, OverallDeadlineEndsADrippingBody)
{
    // A byte every 50 ms keeps the read time-out from ever firing; only the deadline ends it.
    client.setReadTimeoutMs(1000);
    // The deadline of 600 ms is well under the read time-out, so it is what ends the transfer.
    client.setTotalTimeoutMs(600);
    const auto start = Clock::now();
    HttpResult r = client.get(server.url("/drip?interval_ms=50"));
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.error, "transfer time-out: the request took longer than 600 ms");
    EXPECT_FALSE(r.body.empty()) << "what had arrived is handed back";
    EXPECT_FALSE(client.isConnected()) << "the unfinished transfer leaves no connection";

    // The same client goes on with the next page.
    ASSERT_TRUE(client.get(server.url("/status/200")).ok);
}

TEST(HttpClientDeadline, DerivedFromTheTimeOutsUnlessSet)
{
    // An unset overall deadline is five times the longer of the connect and read time-outs: 60 s
    // defaults give 300000 and 2000/3000 give 15000. With both at 0 it is still 300000. Once set
    // explicitly, even to 0 meaning no limit, the set value is returned.
    HttpClient client;
    EXPECT_EQ(client.totalTimeoutMs(), 300000) << "five times the 60 s defaults";
    client.setConnectTimeoutMs(2000);
    client.setReadTimeoutMs(3000);
    EXPECT_EQ(client.totalTimeoutMs(), 15000) << "five times the longer one";
    client.setConnectTimeoutMs(0);
    client.setReadTimeoutMs(0);
    EXPECT_EQ(client.totalTimeoutMs(), 300000) << "no time-outs still gives a deadline";
    client.setTotalTimeoutMs(1234);
    EXPECT_EQ(client.totalTimeoutMs(), 1234);
    client.setTotalTimeoutMs(0);
    EXPECT_EQ(client.totalTimeoutMs(), 0) << "set to 0: no overall limit";
}

// Holds every free descriptor below a lowered limit, so the process is out of descriptors
// until destroyed; the limit is put back afterwards.
class DescriptorsExhausted {
public:
    // The soft limit is lowered to at most 512 so the loop below ends after a bounded number of
    // opens. /dev/null is then opened until open fails, and each descriptor is kept.
    DescriptorsExhausted()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 512);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            held_.push_back(fd);
        }
    }
    // The destructor also calls release, so a failing assertion still gives back the descriptors
    // and the old limit.
    ~DescriptorsExhausted() { release(); }
    // Closes every held descriptor and restores the saved limit. Called a second time it closes
    // nothing and only sets the limit again.
    void release()
    {
        for (int fd : held_)
            ::close(fd);
        held_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
};

// The client is made and used while no descriptor can be opened: construction does not throw and
// the request fails with a set-up error. Once descriptors are free, the same client works.
TEST(HttpClientResources, OutOfDescriptorsFailsTheRequestAndRecovers)
{
    LocalHttpServer server;
    server.setPage("/p", "page");
    DescriptorsExhausted exhausted;
    // Made and used while nothing can be opened: no exception, a failed request.
    auto client = std::make_unique<HttpClient>();
    HttpResult r = client->get(server.url("/p"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(startsWith(r.error, "cannot set up the HTTP client: ")) << r.error;
    client->cancel(); // no wake-up descriptor yet: nothing to write to, no fault
    client->resetCancel();
    exhausted.release();
    r = client->get(server.url("/p"));
    ASSERT_TRUE(r.success()) << "the next request sets up what was missing: " << r.error;
    EXPECT_EQ(r.body, "page");
}

TEST(HttpClientFailure, ConnectTimeOut)
{
    // A listener whose backlog is full never completes a connect, so only the 500 ms connect
    // time-out ends it.
    FullBacklogListener unanswered;
    HttpClient client;
    client.setConnectTimeoutMs(500);
    const auto start = Clock::now();
    HttpResult r = client.get(unanswered.url("/"));
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(startsWith(r.error, "connect time-out")) << r.error;
}

TEST_F(HttpClientTest, EndlessBodyStopsAtTheSizeLimit)
{
    // 1024 * 1024 is 1048576, the figure in the error text. The body kept is cut off at or below
    // the limit, and the client stays usable afterwards.
    client.setMaxBodyBytes(1024 * 1024);
    HttpResult r = client.get(server.url("/endless"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.tooLarge);
    EXPECT_FALSE(r.timedOut);
    EXPECT_LE(r.body.size(), 1024u * 1024u);
    EXPECT_EQ(r.error, "response body larger than 1048576 bytes");

    // The client is still usable after the abort.
    server.setPage("/small", "small");
    EXPECT_EQ(client.get(server.url("/small")).body, "small");
}

// The limit is inclusive: 2000 bytes pass with a limit of 2000 and fail with 1999.
TEST_F(HttpClientTest, SizeLimitAllowsExactlyTheLimit)
{
    server.setPage("/2000", std::string(2000, 'z'), "application/octet-stream");
    client.setMaxBodyBytes(2000);
    HttpResult r = client.get(server.url("/2000"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.body.size(), 2000u);

    client.setMaxBodyBytes(1999);
    r = client.get(server.url("/2000"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.tooLarge);

    // A chunked body announces no length: the limit is enforced while it arrives.
    server.on("GET", "/chunked", [](const httplib::Request&, httplib::Response& res) {
        // The first call writes 2000 'c' bytes and the second ends the stream. sent is a captured
        // flag changed through the mutable lambda, so the stream stops after one chunk.
        res.set_chunked_content_provider("application/octet-stream",
                                         [sent = false](std::size_t, httplib::DataSink& sink) mutable {
                                             if (sent) {
                                                 sink.done();
                                                 return true;
                                             }
                                             sent = true;
                                             return sink.write(std::string(2000, 'c').data(), 2000);
                                         });
    });
    // The limit is still 1999 here, so the chunked 2000 bytes are refused as they arrive even
    // though no length was announced.
    r = client.get(server.url("/chunked"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.tooLarge);
    client.setMaxBodyBytes(2000);
    r = client.get(server.url("/chunked"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.body, std::string(2000, 'c'));
}

// ---- cancellation from another thread ----------------------------------------------

TEST_F(HttpClientTest, CancelEndsAStalledTransferPromptly)
{
    // The 60 s read time-out cannot fire within the test, so only cancel can end the stalled
    // transfer.
    client.setReadTimeoutMs(60000);
    // get runs on another thread while this thread calls cancel on the same client.
    auto pending = std::async(std::launch::async, [this] { return client.get(server.url("/stall")); });
    ASSERT_TRUE(server.waitForRequest("/stall"));
    std::this_thread::sleep_for(100ms); // let the first bytes arrive: the body is under way

    const auto cancelledAt = Clock::now();
    client.cancel();
    ASSERT_EQ(pending.wait_for(kNoHang), std::future_status::ready);
    EXPECT_LT(Clock::now() - cancelledAt, kPromptly);
    HttpResult r = pending.get();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.error, "cancelled");
    // The cancelled state stays set after the call returns, until resetCancel.
    EXPECT_TRUE(client.isCancelled());
    EXPECT_FALSE(client.isConnected());
}

// Cancel reaches a connect that has not completed, where no data is flowing yet.
TEST(HttpClientCancel, CancelEndsAConnectInProgress)
{
    FullBacklogListener unanswered;
    HttpClient client;
    client.setConnectTimeoutMs(60000);
    auto pending = std::async(std::launch::async, [&] { return client.get(unanswered.url("/")); });
    std::this_thread::sleep_for(200ms);

    const auto cancelledAt = Clock::now();
    client.cancel();
    ASSERT_EQ(pending.wait_for(kNoHang), std::future_status::ready);
    EXPECT_LT(Clock::now() - cancelledAt, kPromptly);
    HttpResult r = pending.get();
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.timedOut);
}

// A cancel made before any request stays in force: both get and post fail as cancelled without
// contacting the server, until resetCancel.
TEST_F(HttpClientTest, CancelHoldsUntilReset)
{
    server.setPage("/page", "page");
    client.cancel();
    HttpResult r = client.get(server.url("/page"));
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.ok);
    r = client.post(server.url("/post-echo"), {"a=1"});
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(server.requestCount(), 0u);

    client.resetCancel();
    EXPECT_FALSE(client.isCancelled());
    r = client.get(server.url("/page"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.body, "page");
    EXPECT_FALSE(r.cancelled);
}

// ---- the kept connection -----------------------------------------------------------

TEST_F(HttpClientTest, ConnectionIsKeptBetweenRequests)
{
    // The same client-side port across all three requests, POST included, means they shared one
    // TCP connection.
    server.setPage("/a", "a");
    EXPECT_FALSE(client.isConnected());
    ASSERT_TRUE(client.get(server.url("/a")).success());
    EXPECT_TRUE(client.isConnected());
    ASSERT_TRUE(client.post(server.url("/post-echo"), {"x=1"}).success());
    ASSERT_TRUE(client.get(server.url("/a")).success());
    EXPECT_TRUE(client.isConnected());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].remotePort, requests[0].remotePort);
    EXPECT_EQ(requests[2].remotePort, requests[0].remotePort);
}

// Both disconnect and disconnectSocket drop the connection, so the next request arrives from a new
// port. Settings and session cookies survive either call.
TEST_F(HttpClientTest, DisconnectClosesTheKeptConnection)
{
    server.setPage("/a", "a");
    ASSERT_TRUE(client.get(server.url("/a")).success());
    ASSERT_TRUE(client.isConnected());
    client.disconnect();
    EXPECT_FALSE(client.isConnected());

    ASSERT_TRUE(client.get(server.url("/a")).success());
    EXPECT_TRUE(client.isConnected());
    client.disconnectSocket();
    EXPECT_FALSE(client.isConnected());

    ASSERT_TRUE(client.get(server.url("/a")).success());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[1].remotePort, requests[0].remotePort);
    EXPECT_NE(requests[2].remotePort, requests[1].remotePort);

    // Disconnecting keeps the set-up and the session cookies.
    client.setUserAgent("agent/1");
    ASSERT_TRUE(client.get(server.url("/set-cookie?s=1")).success());
    client.disconnectSocket();
    EXPECT_EQ(client.get(server.url("/cookie")).body, "s=1");
    EXPECT_EQ(server.requests().back().header("User-Agent"), "agent/1");
}

TEST(HttpClientConnection, DisconnectClosesPolitelyAndDisconnectSocketResets)
{
    // A peer that keeps each connection and notes how the client ended it.
    RawSocketServer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", RawSocketServer::Ending::Hold);
    // The peer holds each connection and records how the client ended it. Two requests on one
    // connection count as one connection.
    HttpClient client;
    ASSERT_TRUE(client.get(peer.url("/")).success());
    ASSERT_TRUE(client.get(peer.url("/")).success());
    EXPECT_EQ(peer.connections(), 1);
    client.disconnect();

    ASSERT_TRUE(client.get(peer.url("/")).success());
    EXPECT_EQ(peer.connections(), 2);
    client.disconnectSocket();

    // The peer notes endings on its own threads, so the test polls until both are recorded or
    // kNoHang passes.
    const auto deadline = Clock::now() + kNoHang;
    while (peer.clientEndings().size() < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // disconnect ends the connection with a normal close; disconnectSocket ends it with a reset.
    EXPECT_EQ(peer.clientEndings(), (std::vector<std::string>{"close", "reset"}));
}

TEST_F(HttpClientTest, ConnectionEndedByTheServerIsNotReported)
{
    // The server closes an idle kept connection after 2 s; the client notices without
    // sending anything.
    ASSERT_TRUE(client.get(server.url("/headers")).success());
    ASSERT_TRUE(client.isConnected());
    // The client is polled until it reports no connection; the loop gives up at kNoHang.
    const auto deadline = Clock::now() + kNoHang;
    while (client.isConnected() && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(client.isConnected());
}

// ---- proxies -----------------------------------------------------------------------

bool cameThroughTinyproxy(const RecordedRequest& r) { return r.header("Via").find("tinyproxy") != std::string::npos; }

TEST_F(HttpClientTest, ProxyWithoutAuthentication)
{
    // After clearProxy the next request goes direct and carries no Via header from tinyproxy.
    TinyProxy proxy;
    ProxySettings settings;
    settings.host = proxy.host();
    settings.port = proxy.port();
    client.setProxy(settings);
    server.setPage("/p", "through");

    HttpResult r = client.get(server.url("/p"));
    ASSERT_TRUE(r.success()) << r.error << "\n" << proxy.log();
    EXPECT_EQ(r.body, "through");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(cameThroughTinyproxy(server.requests()[0])) << server.requests()[0].header("Via");

    client.clearProxy();
    ASSERT_TRUE(client.get(server.url("/p")).success());
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_FALSE(cameThroughTinyproxy(server.requests()[1]));
}

TEST_F(HttpClientTest, ProxyWithBasicAuthentication)
{
    TinyProxy proxy("tester", "s3cret");
    server.setPage("/p", "through");
    ProxySettings settings;
    settings.host = proxy.host();
    settings.port = proxy.port();
    settings.user = "tester";
    settings.password = "s3cret";
    // With basicAuth set, the credentials go with the first request instead of waiting to be asked
    // for.
    settings.basicAuth = true;
    client.setProxy(settings);

    HttpResult r = client.get(server.url("/p"));
    ASSERT_TRUE(r.success()) << r.error << "\n" << proxy.log();
    EXPECT_EQ(r.body, "through");
    EXPECT_TRUE(cameThroughTinyproxy(server.requests().back()));

    // Credentials offered only when the proxy asks for them work as well.
    settings.basicAuth = false;
    client.setProxy(settings);
    r = client.get(server.url("/p"));
    ASSERT_TRUE(r.success()) << r.error << "\n" << proxy.log();
    EXPECT_EQ(server.requestCount(), 2u);

    // The proxy's refusal is a complete response; the request goes no further.
    settings.user.clear();
    settings.password.clear();
    client.setProxy(settings);
    // Without credentials the proxy's 407 is the result: a finished transfer, but not a success.
    r = client.get(server.url("/p"));
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.success());
    EXPECT_EQ(r.status, 407);

    settings.user = "tester";
    settings.password = "wrong";
    client.setProxy(settings);
    r = client.get(server.url("/p"));
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.success());
    // tinyproxy 1.11 answers 407 to missing credentials but 401 to wrong ones.
    EXPECT_TRUE(r.status == 407 || r.status == 401) << r.status;
    // Still two requests: the refused ones never reached the server.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST(HttpClientProxy, UnreachableProxyFails)
{
    RefusingPort refusing;
    HttpClient client;
    ProxySettings settings;
    settings.host = "127.0.0.1";
    settings.port = refusing.port();
    client.setProxy(settings);
    // The target address is never reached. The error is about connecting to the proxy, which
    // refuses.
    HttpResult r = client.get("http://127.0.0.1:9/never");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(startsWith(r.error, "connection failed")) << r.error;
}

// ---- HTTPS -------------------------------------------------------------------------

class HttpClientHttpsTest : public ::testing::Test {
protected:
    // The certificates are made once for the whole suite, shared by its tests and freed when the
    // suite ends.
    static void SetUpTestSuite() { certificates = std::make_unique<TestCertificates>(); }
    static void TearDownTestSuite() { certificates.reset(); }

    static std::unique_ptr<TestCertificates> certificates;
};

// Out-of-class definition of the static member.
std::unique_ptr<TestCertificates> HttpClientHttpsTest::certificates;

TEST_F(HttpClientHttpsTest, VerifiedWithTheTestAuthority)
{
    LocalHttpServer server(*certificates);
    server.setPage("/secure", "secret \xC4\xE3");
    HttpClient client;
    client.setCaFile(certificates->caFile());

    HttpResult r = client.get(server.url("/secure"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(r.body, "secret \xC4\xE3");
    EXPECT_TRUE(startsWith(r.effectiveUrl, "https://127.0.0.1:"));
    EXPECT_TRUE(client.isConnected());

    // The test expects the same certificate to be accepted when the server is addressed as
    // localhost.
    r = client.get("https://localhost:" + std::to_string(server.port()) + "/secure");
    EXPECT_TRUE(r.success()) << r.error;
}

TEST_F(HttpClientHttpsTest, RefusedWithoutTheTestAuthority)
{
    LocalHttpServer server(*certificates);
    server.setPage("/secure", "secret");
    HttpClient client;

    // Verification fails during the handshake, before any HTTP request, so the server records
    // none.
    HttpResult r = client.get(server.url("/secure"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(startsWith(r.error, "server certificate not trusted")) << r.error;
    EXPECT_EQ(server.requestCount(), 0u);

    // Trust given and taken back again.
    client.setCaFile(certificates->caFile());
    EXPECT_TRUE(client.get(server.url("/secure")).success());
    client.setCaFile("");
    // disconnect drops the connection verified earlier, so the next request must handshake again
    // with the CA file cleared, and it fails.
    client.disconnect();
    EXPECT_FALSE(client.get(server.url("/secure")).ok);
}

// Every case is checked against both resolveUrl and libcurl's resolver, which must agree. Non-web
// schemes, including "x:y/z.html", give no address. The base's fragment is dropped, and bytes in
// the reference are kept as written.
TEST(ResolveUrl, ResolvesAsABrowserAndKeepsTheBytesAsWritten)
{
    const std::string page = "http://h/list/1.html#f";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/detail/2.html", "http://h/detail/2.html"},
        {"detail/2.html", "http://h/list/detail/2.html"},
        {"../../d/./2.html", "http://h/d/2.html"},
        {"?p=2", "http://h/list/1.html?p=2"},
        {"#top", "http://h/list/1.html#top"},
        {"", "http://h/list/1.html"},
        {"//other:81/x", "http://other:81/x"},
        {"HTTPS://o/A", "https://o/A"},
        {"\xC4\xE3 b%20c.html", "http://h/list/\xC4\xE3 b%20c.html"},
        {"javascript:go('x.html')", ""},
        {"mailto:a@h", ""},
        {"d/2.html?a=1&b=(x)", "http://h/list/d/2.html?a=1&b=(x)"},
        {"/d/../e.html", "http://h/e.html"},
        {"x:y/z.html", ""},
    };
    // value_or("") maps a nullopt to "", which is how the cases write "no address".
    for (const auto& [ref, want] : cases) {
        EXPECT_EQ(resolveUrl(page, ref).value_or(""), want) << ref;
        EXPECT_EQ(detail::resolveWithCurl(page, ref).value_or(""), want) << "libcurl alone: " << ref;
    }
    // The shortcut and libcurl agree on bases without a path, with a query or a port.
    for (const char* base : {"http://h", "http://h:8080?q=1", "https://h/a/b?x=/y/z#f"})
        for (const char* ref : {"c.html", "/c.html?d=1"})
            EXPECT_EQ(resolveUrl(base, ref), detail::resolveWithCurl(base, ref)) << base << " " << ref;
    // A base without a scheme is taken as http.
    EXPECT_EQ(resolveUrl("127.0.0.1:8080/a/b", "c").value_or(""), "http://127.0.0.1:8080/a/c") << "a bare base is http";
    // An empty base resolves to nothing.
    EXPECT_EQ(resolveUrl("", "c"), std::nullopt);
}

} // namespace
} // namespace tarvimo::net
