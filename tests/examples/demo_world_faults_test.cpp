// Faults the demo world can be told to show: a site whose listings fail with 500, hang
// until the world stops, or send binary bytes; a template whose primary location fails,
// whose two locations fail, or which comes as bytes that are no task file.
#include "demo_world/demo_world.h"

#include "catalogue_rows.h"
#include "store/encrypt_inifile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace tarvimo;
using namespace tarvimo::worldtest;

namespace {

// The world's base address for the host hostOf gives a label, e.g. "D3" becomes
// "d3.demo.localhost".
std::string site(const demo::DemoWorld& world, const std::string& label) { return world.baseUrl(hostOf(label)); }

std::string anyCompany(const demo::DemoWorld& world, const std::string& label)
{
    // front() needs the "机械" listing for that label to hold at least one company.
    const auto c = demo::companies(label, "机械").front();
    return world.baseUrl(c.host) + c.path;
}

} // namespace

TEST(DemoWorldFaults, AFailingSiteAnswers500OnItsListingsAndNothingElseChanges)
{
    demo::WorldOptions options;
    // Faults are keyed by site label, so only D3 is affected.
    options.siteFaults["D3"] = demo::SiteFault::ServerError;
    demo::DemoWorld world(options);
    ASSERT_TRUE(world.start());
    EXPECT_EQ(fetch(site(world, "D3") + firstPageRequest("D3", "机械")).status, 500);
    // Later listing pages fail too, not just the first.
    EXPECT_EQ(fetch(site(world, "D3") + request("D3", "机械", "2")).status, 500);
    EXPECT_EQ(fetch(anyCompany(world, "D3")).status, 200) << "company pages still answer";
    // Other pages on the failing host still answer.
    EXPECT_EQ(fetch(site(world, "D3") + "/about.html").status, 200);
    const auto d2 = fetch(site(world, "D2") + firstPageRequest("D2", "机械"));
    EXPECT_EQ(d2.status, 200);
    // countRule returning a value means D2's rule still read its number from a normal page.
    EXPECT_TRUE(countRule("D2", d2.body)) << "other sites are untouched";
}

TEST(DemoWorldFaults, AHangingSiteHoldsItsListingsUntilTheWorldStops)
{
    demo::WorldOptions options;
    options.siteFaults["D5"] = demo::SiteFault::Hang;
    demo::DemoWorld world(options);
    ASSERT_TRUE(world.start());
    // fetch applies this 500 ms to both the connect and the read timeout.
    const auto timedOut = fetch(site(world, "D5") + firstPageRequest("D5", "机械"), 500);
    EXPECT_FALSE(timedOut.ok);
    // timedOut separates a read that ran out of time from a failed connection or an error status.
    EXPECT_TRUE(timedOut.timedOut) << timedOut.error;
    EXPECT_EQ(fetch(anyCompany(world, "D5")).status, 200);
    // A held D5 request does not stop other hosts from being served.
    EXPECT_EQ(fetch(site(world, "D6") + firstPageRequest("D6", "机械")).status, 200) << "the others answer meanwhile";

    // A patient client waits until the world stops, which it does promptly.
    auto waiting = std::async(std::launch::async,
                              [&] { return fetch(site(world, "D5") + request("D5", "机械", "7"), 60000); });
    // 700 ms is longer than the 500 ms client above allowed, so the request is still held here.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout) << "still held";
    const auto before = std::chrono::steady_clock::now();
    world.stop();
    // stop must finish within 4 s even with a request being held.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    // The held request ends within 5 s of the stop, long before its own 60 s timeout.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(waiting.get().success());
    EXPECT_FALSE(world.running());
}

TEST(DemoWorldFaults, AGarbledSiteSendsBytesInWhichNoCountIsFound)
{
    demo::WorldOptions options;
    options.siteFaults["D9"] = demo::SiteFault::Garbage;
    demo::DemoWorld world(options);
    ASSERT_TRUE(world.start());
    const auto r = fetch(site(world, "D9") + firstPageRequest("D9", "机械"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "application/octet-stream");
    EXPECT_GE(r.body.size(), 1000u);
    EXPECT_NE(r.body.find('\0'), std::string::npos) << "binary";
    EXPECT_EQ(r.body.find("<html"), std::string::npos);
    // D9's rule finds no number in these bytes, so the counting would fall back to its default.
    EXPECT_FALSE(countRule("D9", r.body));
    EXPECT_EQ(fetch(anyCompany(world, "D9")).status, 200);
}

TEST(DemoWorldFaults, TemplatesFailAtOneLocationAtBothOrComeAsBytesThatAreNoTask)
{
    demo::WorldOptions options;
    // Template faults are keyed by file name, each with its own kind.
    options.templateFaults["hc360.dll"] = demo::TemplateFault::PrimaryFails;
    options.templateFaults["huangye.dll"] = demo::TemplateFault::BothFail;
    options.templateFaults["qy6.dll"] = demo::TemplateFault::BothFail; // lacking at the primary anyway
    options.templateFaults["toocle.dll"] = demo::TemplateFault::Garbage;
    demo::DemoWorld world(options);
    ASSERT_TRUE(world.start());
    // The primary location, on the templates host.
    const auto primary = [&](const std::string& name) {
        return fetch(world.baseUrl("templates.demo.localhost") + "/files/QovCompany/demo/" + name);
    };
    // The fallback location, on the mirror host.
    const auto fallback = [&](const std::string& name) {
        return fetch(world.baseUrl("mirror.demo.localhost") + "/downloads/files/QovCompany/" + name);
    };
    EXPECT_EQ(primary("hc360.dll").status, 500);
    const auto rescued = fallback("hc360.dll");
    EXPECT_EQ(rescued.status, 200);
    // The fallback serves the file as a zlib stream, the container form.
    EXPECT_TRUE(store::startsAsZlibStream(rescued.body));

    // With both locations failing the primary answers 500 and the fallback 404.
    for (const std::string name : {"huangye.dll", "qy6.dll"}) {
        EXPECT_EQ(primary(name).status, 500) << name;
        EXPECT_EQ(fallback(name).status, 404) << name;
    }

    // Garbage is served with 200 at both locations but is neither a container nor a plain task
    // with a "[master]" section.
    for (const auto& r : {primary("toocle.dll"), fallback("toocle.dll")}) {
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(store::startsAsZlibStream(r.body)) << "no container";
        EXPECT_EQ(r.body.find("[master]"), std::string::npos) << "no plain task either";
    }
    // m1688.dll has no fault, so the primary serves it.
    EXPECT_EQ(primary("m1688.dll").status, 200) << "the others are served";
}
