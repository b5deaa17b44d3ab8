// The parts of a row's way that tests of a whole run cannot pin down: the order and the
// bound of the main-thread hand-over, its release on close, and a stage dropping a row.
#include "engine/main_thread_calls.h"
#include "engine/row_stages.h"

#include "support/spin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tarvimo;
using engine::MainThreadCalls;
using test::spinUntil;

TEST(MainThreadCalls, PostedAndWaitedCallsRunOnTheMainThreadInTheOrderMade)
{
    MainThreadCalls calls;
    std::vector<int> order; // main thread only
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            calls.post([&, i] { order.push_back(i); });
        calls.call([&] { order.push_back(99); });
        EXPECT_THROW(calls.call([] { throw std::runtime_error("x"); }), std::runtime_error)
            << "a waited call's failure reaches its caller";
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 99}));
    EXPECT_TRUE(calls.idle());
}

TEST(MainThreadCalls, PostersWaitForRoomAndCloseReleasesEveryone)
{
    MainThreadCalls calls;
    std::atomic<int> posted{0};
    std::atomic<bool> lastPostAnswer{true}, callAnswer{true};
    // The main thread runs nothing here, so the worker fills the bound and waits.
    std::thread poster([&] {
        for (std::size_t i = 0; i <= MainThreadCalls::kMaxPosted; ++i) {
            lastPostAnswer = calls.post([] {});
            ++posted;
        }
    });
    std::thread caller([&] { callAnswer = calls.call([] {}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(posted.load(), static_cast<int>(MainThreadCalls::kMaxPosted)) << "the bound holds the poster back";
    calls.close();
    poster.join();
    caller.join();
    EXPECT_FALSE(lastPostAnswer.load()) << "a call posted after the close never runs";
    EXPECT_FALSE(callAnswer.load());
    EXPECT_TRUE(calls.idle());
}

namespace {
class DropOdd {
public:
    bool process(engine::Row& row, const engine::PageContext&) { return row.front().size() % 2 == 0; }
};
class Count {
public:
    bool process(engine::Row&, const engine::PageContext&) { return ++seen, true; }
    int seen = 0;
};
} // namespace

TEST(RowStages, ADroppedRowPassesNoLaterStage)
{
    DropOdd drop;
    Count count;
    std::vector<engine::Row> rows{{"ab"}, {"abc"}, {"abcd"}};
    const std::string address = "http://h/";
    engine::runStages(rows, engine::PageContext{address}, drop, count);
    EXPECT_EQ(rows, (std::vector<engine::Row>{{"ab"}, {"abcd"}}));
    EXPECT_EQ(count.seen, 2);
}
