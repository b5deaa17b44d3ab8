/*
 * Exercises a work queue kept in Redis, which coordinates one run's items among workers. A run is
 * seeded with its name, its task bytes, a lease length, extra fields and its first items. Workers
 * then lease items, renew a lease while it is live, and finish an item with complete (its rows),
 * completeListing (new links), or fail (a reason); each finish becomes an entry on a stream that
 * read returns, and progress counts what is queued, leased, done, failed and pending. The fixture
 * runs a private redis-server (or skips if none is installed), and finish removes the run.
 */
#include "frontier/redis_frontier.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace tarvimo::frontier;
using namespace std::chrono_literals;

// Table of address texts. A null host means the text must be refused, with a reason that contains
// the word in user.
TEST(FrontierText, AddressesParseAndBadTextsSayWhatIsWrong)
{
    struct Case {
        const char* text;
        const char* host; // nullptr: refused, and 'user' holds a word of the reason
        int port, db;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"redis://box", "box", 6379, 0, "", ""},
        {"REDIS://10.0.0.2:7000/3", "10.0.0.2", 7000, 3, "", ""},
        {"redis://:s%40cret@h:1/", "h", 1, 0, "", "s@cret"},
        {"redis://ann:pw@[::1]:6380/15", "::1", 6380, 15, "ann", "pw"},
        {"http://box", nullptr, 0, 0, "redis://", ""},
        {"redis://box:0", nullptr, 0, 0, "port", ""},
        {"redis://box:70000", nullptr, 0, 0, "port", ""},
        {"redis://box:/1", nullptr, 0, 0, "port", ""},
        {"redis://box/x", nullptr, 0, 0, "database", ""},
        {"redis://:6379/0", nullptr, 0, 0, "host", ""},
        {"redis://pw@box", nullptr, 0, 0, "password", ""},
        {"redis://box?db=1", nullptr, 0, 0, "query", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto a = parseRedisAddress(c.text);
        ASSERT_EQ(a.ok(), c.host != nullptr);
        if (!c.host) {
            EXPECT_NE(a.reason().find(c.user), std::string::npos) << a.reason();
            continue;
        }
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->db, c.db);
        EXPECT_EQ(a->user, c.user);
        EXPECT_EQ(a->password, c.password);
    }
    // Malformed encoded rows are refused.
    EXPECT_FALSE(decodeRows("3:abc").ok());
    EXPECT_FALSE(decodeRows("5:2:ab,").ok());
    EXPECT_FALSE(decodeRows("x:,").ok());
}

class Frontier : public testing::Test {
protected:
    void SetUp() override
    {
        if (!tarvimo::fixtures::RedisServer::available())
            GTEST_SKIP() << "redis-server is not installed";
        server = std::make_unique<tarvimo::fixtures::RedisServer>(dir.file("redis"));
        ConnectionOptions o;
        // ConnectionOptions with a short command time-out; the blocking-read check near the end of
        // the listing test depends on it being below 600ms.
        o.commandTimeout = 300ms; // shorter than the blocking read below
        // All keys of this store go under the prefix "t".
        store = std::make_unique<RedisFrontier>(*parseRedisAddress(server->url()), "t", o);
    }
    std::string seed(std::vector<std::pair<ItemKind, std::string>> items, std::int64_t leaseMs = 60000)
    {
        // The task bytes are built with an explicit length of 10 so the embedded NUL is kept; the
        // listing test checks that runInfo returns them intact.
        auto id = store->seed({"任务", std::string("task\0bytes", 10), leaseMs, {{"owner", "me"}}, std::move(items)});
        EXPECT_TRUE(id.ok()) << id.reason();
        return id.valueOr(std::string());
    }
    std::vector<StreamEntry> all(const std::string& id)
    {
        // Reads from stream id "0" without waiting, returning up to 10000 entries, which is every
        // entry for these runs.
        auto r = store->read(id, "0", 0ms, 10000);
        EXPECT_TRUE(r.ok()) << r.reason();
        return r.valueOr(std::vector<StreamEntry>{});
    }

    tarvimo::test::TempDir dir{"frontier"};
    std::unique_ptr<tarvimo::fixtures::RedisServer> server;
    std::unique_ptr<RedisFrontier> store;
};

// A 200ms lease renews while it is live and cannot be renewed after 300ms. The expired "a" is
// leased again before "b", and only w2's completion counts, leaving done 1, queued 1 ("b") and
// pending 1.
TEST_F(Frontier, AnExpiredLeaseComesBackFirstAndOnlyOneCompletionCounts)
{
    const std::string id = seed({{ItemKind::Detail, "a"}, {ItemKind::Detail, "b"}}, 200);
    auto first = store->lease(id, "w1");
    ASSERT_TRUE(first.ok() && first->has_value());
    EXPECT_EQ((*first)->url, "a");
    EXPECT_TRUE(*store->renew(**first));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(*store->renew(**first));
    auto again = store->lease(id, "w2");
    ASSERT_TRUE(again.ok() && again->has_value());
    EXPECT_EQ((*again)->url, "a");
    EXPECT_TRUE(*store->complete(**again, {{"x"}}, "w2"));
    EXPECT_FALSE(*store->complete(**first, {{"y"}}, "w1"));
    const auto entries = all(id);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].worker, "w2");
    const Progress p = *store->progress(id);
    EXPECT_EQ(p.done, 1);
    EXPECT_EQ(p.pending, 1);
    EXPECT_EQ(p.leased, 0);
    EXPECT_EQ(p.queued, 1);
}

TEST_F(Frontier, ListingAddsOnlyNewLinksAndPendingReachesZeroWithTheLastItem)
{
    const std::string id = seed({{ItemKind::Listing, "list"}, {ItemKind::Detail, "d1"}});
    const RunInfo info = *store->runInfo(id);
    EXPECT_EQ(info.taskBytes, std::string("task\0bytes", 10));
    EXPECT_EQ(info.fields.at("owner"), "me");
    // d1 was already seeded, so only d0 is new.
    EXPECT_EQ(*store->add(id, ItemKind::Detail, {"d1", "d0"}), 1);
    std::vector<std::int64_t> pending;
    for (;;) {
        auto item = *store->lease(id, "w");
        if (!item)
            break;
        if (item->kind == ItemKind::Listing)
            EXPECT_TRUE(*store->completeListing(*item, {"d1", "d2", "d2", "list"}, "w"));
        else if (item->url == "d2")
            EXPECT_TRUE(*store->fail(*item, "read time-out", "w"));
        else
            EXPECT_TRUE(*store->complete(*item, {}, "w"));
        pending.push_back(store->progress(id)->pending);
    }
    // Lease order is list, d1, d0, d2. The listing finishes one item and adds only d2, since its
    // other links are duplicates or already seen, so pending stays 3; then d1, d0 and the failed
    // d2 bring it down to 0.
    EXPECT_EQ(pending, (std::vector<std::int64_t>{3, 2, 1, 0}));
    const Progress p = *store->progress(id);
    EXPECT_EQ(p.seen, 4);
    EXPECT_EQ(p.failed, 1);
    const auto entries = all(id);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].kind, ItemKind::Listing);
    EXPECT_EQ(entries[3].failed.value_or(""), "read time-out");
    // A read may block longer than the connection's command time-out.
    auto none = store->read(id, entries.back().id, 600ms, 10);
    ASSERT_TRUE(none.ok()) << none.reason();
    EXPECT_TRUE(none->empty());
    // After finish the run is gone: it is no longer active, and runInfo and lease fail.
    ASSERT_TRUE(store->finish(id).ok());
    EXPECT_TRUE(store->activeRuns()->empty());
    EXPECT_FALSE(store->runInfo(id).ok());
    EXPECT_FALSE(store->lease(id, "w").ok());
}

TEST_F(Frontier, BinaryRowsSurviveTheStream)
{
    const std::string id = seed({{ItemKind::Detail, "u"}});
    const Rows rows{{std::string("a\0b", 3), "\x1e", "", "\xd6\xd0\xce\xc4"}, {}, {"3:abc,", ""}};
    // Completes an Item built by hand rather than leased; rows with a NUL, empty cells, an empty
    // row, and text shaped like an encoded row must come back unchanged.
    ASSERT_TRUE(*store->complete(Item{id, ItemKind::Detail, "u"}, rows, "w"));
    const auto entries = all(id);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].rows, rows);
}

TEST_F(Frontier, ACommandDuringARestartSucceedsAndTheSeedIsKept)
{
    const std::string id = seed({{ItemKind::Detail, "a"}, {ItemKind::Detail, "b"}});
    // The lease is made while the server is down; it must wait through the 700ms outage, succeed
    // once the server is back, and find the seeded run intact.
    server->stop();
    std::optional<Item> leased;
    std::string why;
    std::thread worker([&] {
        auto r = store->lease(id, "w");
        r ? void(leased = *r) : void(why = r.reason());
    });
    std::this_thread::sleep_for(700ms);
    server->start(); // on this thread: the server lives as long as the thread that started it
    worker.join();
    ASSERT_TRUE(leased.has_value()) << why;
    EXPECT_EQ(leased->url, "a");
    EXPECT_EQ(store->runInfo(id)->name, "任务");
    EXPECT_EQ(store->progress(id)->seen, 2);
}

TEST_F(Frontier, ARedisErrorIsAFailureWithItsTextAndIsNotRetried)
{
    const std::string id = seed({{ItemKind::Detail, "a"}});
    RedisConnection raw(*parseRedisAddress(server->url()));
    // Overwriting the queue key with a string makes the next add get a WRONGTYPE error from Redis.
    ASSERT_TRUE(raw.command({"SET", store->runKey(id, "queue"), "not a list"}).ok());
    const auto before = store->roundTrips();
    auto r = store->add(id, ItemKind::Detail, {"b"});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.reason().find("WRONGTYPE"), std::string::npos) << r.reason();
    // A single round trip shows the error was returned without a retry.
    EXPECT_EQ(store->roundTrips() - before, 1u);
}

TEST_F(Frontier, ManyThreadsFinishEveryItemOnce)
{
    std::vector<std::pair<ItemKind, std::string>> items;
    for (int i = 0; i < 300; ++i)
        items.emplace_back(ItemKind::Detail, "u" + std::to_string(i));
    const std::string id = seed(items);
    std::atomic<int> completed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            const std::string me = "w" + std::to_string(t);
            // valueOr(nullopt) ends the loop on an empty queue or an error. complete adds 1 only
            // when it returns true, so the total of 300 and the 300 distinct URLs in the stream
            // show each item finished exactly once.
            while (auto item = store->lease(id, me).valueOr(std::nullopt))
                completed += store->complete(*item, {{item->url}}, me).valueOr(false);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(completed.load(), 300);
    std::set<std::string> urls;
    for (const auto& e : all(id))
        urls.insert(e.rows.at(0).at(0));
    EXPECT_EQ(urls.size(), 300u);
    EXPECT_EQ(store->progress(id)->pending, 0);
}
