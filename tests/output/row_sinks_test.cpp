// The row sinks beside the grid: the JSON-lines and CSV text of awkward values, the file's
// resumption at a checkpoint, and batches POSTed to a local endpoint that fails at first.
#include "output/row_sinks.h"

#include "export_support.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>

using namespace tarvimo;
using test::g;

namespace {

// The titles include an empty one, a repeat of 名称 and an invalid byte. These test the key names
// that the JSON sink makes up.
const std::vector<std::string> kTitles{"序号", "名称", "", "名称", "\xFFx"};
// Row 1 has one cell more than there are titles, and row 2 has fewer. Its lone 0x81 is not a whole
// GBK character, so it turns into U+FFFD.
const std::vector<std::vector<std::string>> kRows{{"1", g("甲\"公司,\r\n"), "a\x01\\b", "", "x", "extra"},
                                                  {"2", "\x81"}};

// An in-memory Outbox that numbers rows in the order they are kept. Each method locks, so that
// calls from the sink's sending side and from the test can overlap.
class MemoryOutbox : public output::Outbox {
public:
    void keep(const std::string& json) override
    {
        std::lock_guard lock(mutex_);
        // Ids start at 1 and are never reused after rows are removed.
        rows_.emplace_back(++last_, json);
    }
    std::vector<std::pair<std::int64_t, std::string>> oldest(std::size_t n) override
    {
        std::lock_guard lock(mutex_);
        // The count is capped at the number stored, so asking for more rows than there are returns
        // all of them.
        return {rows_.begin(), rows_.begin() + static_cast<long>(std::min(n, rows_.size()))};
    }
    void accepted(const std::vector<std::int64_t>& ids) override
    {
        std::lock_guard lock(mutex_);
        // Ids that are not present are ignored.
        std::erase_if(rows_, [&](const auto& r) { return std::find(ids.begin(), ids.end(), r.first) != ids.end(); });
    }
    std::size_t waiting() override
    {
        std::lock_guard lock(mutex_);
        return rows_.size();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::int64_t, std::string>> rows_;
    std::int64_t last_ = 0;
};

} // namespace

TEST(RowSinks, JsonlAndCsvTextOfAwkwardValues)
{
    // The overlong pair becomes two replacement characters and the encoded surrogate becomes
    // three. The four-byte emoji passes unchanged.
    EXPECT_EQ(output::validUtf8("a\xC0\xAF\xED\xA0\x80\xF0\x9F\x98\x80"),
              "a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\xF0\x9F\x98\x80");
    test::TempDir dir;
    output::JsonlSink jsonl(kTitles, dir.file("rows.jsonl"));
    // The true flag asks for a UTF-8 byte-order mark on a new file. The two-argument sink in the
    // next test writes none.
    output::CsvSink csv(kTitles, dir.file("rows.csv"), true);
    ASSERT_TRUE(jsonl.open().ok());
    ASSERT_TRUE(csv.open().ok());
    for (const auto& row : kRows) {
        jsonl.deliver(row);
        csv.deliver(row);
    }
    EXPECT_EQ(
        test::readFile(dir.file("rows.jsonl")),
        R"({"序号":"1","名称":"甲\"公司,\u000d\u000a","column3":"a\u0001\\b","column4":"","�x":"x","column6":"extra"})"
        "\n"
        R"({"序号":"2","名称":"�","column3":"","column4":"","�x":""})"
        "\n");
    // Only the field holding a quote, a comma or a line break is quoted, with its quote doubled.
    // Byte 0x01 and the backslash pass unquoted. Row 2 is padded to five fields, and row 1 keeps
    // its sixth.
    const std::string csvText =
        "\xEF\xBB\xBF序号,名称,,名称,\uFFFDx\r\n1,\"甲\"\"公司,\r\n\",a\x01\\b,,x,extra\r\n2,\uFFFD,,,\r\n";
    EXPECT_EQ(test::readFile(dir.file("rows.csv")), csvText);

    // A file that is not new gets neither the byte-order mark nor the titles again.
    output::CsvSink again(kTitles, dir.file("rows.csv"), true);
    ASSERT_TRUE(again.open().ok());
    again.deliver({"3"});
    EXPECT_EQ(test::readFile(dir.file("rows.csv")), csvText + "3,,,,\r\n");
    EXPECT_TRUE(again.status().ok());

    // A missing directory makes open fail, and the reason names the path.
    const auto missing = output::JsonlSink(kTitles, dir.file("no/such/rows.jsonl")).open();
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.reason().find(dir.file("no/such/rows.jsonl")), std::string::npos) << missing.reason();
}

TEST(RowSinks, RestoreCutsTheFileBackToTheCheckpoint)
{
    test::TempDir dir;
    output::CsvSink csv({"序号"}, dir.file("rows.csv"));
    EXPECT_TRUE(csv.restoreTo(0).ok()) << "no file yet and nothing recorded";
    ASSERT_TRUE(csv.open().ok());
    csv.deliver({"1"});
    // The checkpoint is the byte length of the file so far.
    const std::uint64_t mark = csv.checkpoint();
    const std::string kept = test::readFile(dir.file("rows.csv"));
    EXPECT_EQ(mark, kept.size());
    csv.deliver({"2"});
    csv.deliver({"3"});
    ASSERT_TRUE(csv.restoreTo(mark).ok());
    csv.deliver({"2"});
    EXPECT_EQ(test::readFile(dir.file("rows.csv")), kept + "2\r\n");
    // A mark past the end of the file is refused rather than extending it.
    EXPECT_FALSE(csv.restoreTo(mark + 100).ok()) << "a file shorter than its record was changed since";
    ASSERT_TRUE(csv.restoreTo(0).ok());
    csv.deliver({"9"});
    // Cutting back to 0 empties the file, so the next row brings the title line first.
    EXPECT_EQ(test::readFile(dir.file("rows.csv")), "序号\r\n9\r\n") << "the titles come back with an empty file";

    // A disk that fills up halfway through a line: the half is cut off and no later row leaves a gap.
    test::FileSizeLimit full(20);
    // The file already holds 11 bytes (序号 is six bytes in UTF-8). This line needs 32 more, which
    // goes past the 20-byte limit, so it is cut back. The status then stays failed, and "10" is
    // not written either.
    csv.deliver({std::string(30, 'x')});
    csv.deliver({"10"});
    EXPECT_EQ(test::readFile(dir.file("rows.csv")), "序号\r\n9\r\n");
    ASSERT_FALSE(csv.status().ok());
    EXPECT_NE(csv.status().reason().find(dir.file("rows.csv")), std::string::npos);
}

TEST(RowSinks, PostSendsEveryRowOnceThroughFailures)
{
    fixtures::LocalHttpServer server;
    std::atomic<int> calls{0};
    // The first two POSTs get HTTP 500 and every later one gets 200.
    server.on("POST", "/rows",
              [&](const httplib::Request&, httplib::Response& res) { res.status = ++calls <= 2 ? 500 : 200; });
    MemoryOutbox outbox;
    std::mutex mutex;
    std::vector<std::string> messages;
    // The 20 ms here is the delay that the first failure message names.
    const output::PostOptions options{2, std::chrono::seconds(5), std::chrono::milliseconds(20),
                                      std::chrono::milliseconds(40)};
    {
        output::PostSink sink(
            {"序号", "名称"}, server.url("/rows"), outbox,
            [&](const std::string& m) {
                std::lock_guard lock(mutex);
                messages.push_back(m);
            },
            options);
        // The row is kept in the outbox before start and is sent first.
        sink.deliver({"1", g("甲")}); // kept from before the start, as after a crash
        sink.start();
        for (int i = 2; i <= 5; ++i)
            sink.deliver({std::to_string(i), g("乙")});
        ASSERT_TRUE(sink.drain(std::chrono::seconds(20)).ok());
    }
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 5u);
    QStringList serials;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto body = QJsonDocument::fromJson(QByteArray::fromStdString(requests[i].body)).object();
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[i].header("Idempotency-Key"), body.value(QStringLiteral("batch")).toString().toStdString());
        // The first two requests failed, so each is followed by a retry under the same key. Only
        // bodies after them are counted.
        if (i < 2) {
            EXPECT_EQ(requests[i].header("Idempotency-Key"), requests[i + 1].header("Idempotency-Key"))
                << "a retry is the same batch";
            continue;
        }
        for (const auto& row : body.value(QStringLiteral("rows")).toArray())
            serials << row.toObject().value(QStringLiteral("序号")).toString();
    }
    // Each serial arrives exactly once, in delivery order, even though batches were retried.
    EXPECT_EQ(serials.join(QLatin1Char(',')), QStringLiteral("1,2,3,4,5"));
    std::lock_guard lock(mutex);
    ASSERT_EQ(messages.size(), 2u) << "once per failure streak, and once recovered";
    EXPECT_NE(messages[0].find("(HTTP 500), 20 毫秒后重试: " + server.url("/rows")), std::string::npos) << messages[0];
}

TEST(RowSinks, PostDrainSaysWhatWaitsAndTheEndDoesNotWaitForTheRetry)
{
    fixtures::LocalHttpServer server;
    MemoryOutbox outbox;
    auto sink = std::make_unique<output::PostSink>(std::vector<std::string>{"序号"}, server.url("/none"), outbox,
                                                   nullptr);
    for (const char* serial : {"1", "2", "3"})
        sink->deliver({serial});
    // /none has no handler, so every POST gets 404. Drain gives up after 800 ms and reports how
    // many rows still wait.
    const auto drained = sink->drain(std::chrono::milliseconds(800));
    ASSERT_FALSE(drained.ok());
    EXPECT_EQ(drained.reason(), "3 行尚未推送 (HTTP 404): " + server.url("/none"));
    const auto before = std::chrono::steady_clock::now();
    // Destroying the sink returns quickly even while a retry is pending, and the three rows stay
    // in the outbox.
    sink.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_EQ(outbox.waiting(), 3u);
}
