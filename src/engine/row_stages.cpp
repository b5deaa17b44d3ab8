/*
 * Three row stages that runStages calls on a fetcher's thread. FormulaStage runs the processor's
 * formulas and then its classification. ContactStage trims the home-page column of loop records
 * and can fill the e-mail column by lookup. DownloadStage fetches articles and media through the
 * page's connection. Every process call here answers true, so none of these stages drops a row;
 * failures are reported or signalled instead. FormulaStage does nothing before useRules, and
 * ContactStage does nothing before useTask.
 */
#include "engine/row_stages.h"

#include "base/text.h"
#include "engine/email_lookup.h"
#include "engine/news_media_down.h"
#include "engine/postprocess.h"
#include "engine/task_connection.h"

#include <exception>

namespace tarvimo::engine {

// ---- Formulas and classification ----------------------------------------------------------

void FormulaStage::failed(const char* step, const std::exception& e)
{
    // One line per fetcher: the same rule fails on every row of the run.
    if (said_ || !report_)
        return;
    // The flag is set before reporting, so each stage object reports at most one failure across
    // both steps.
    said_ = true;
    report_(std::string(step) + "无法应用, 该步骤已跳过: " + e.what());
}

bool FormulaStage::process(Row& row, const PageContext&)
{
    if (!post_)
        return true;
    // Each step has its own try, so a replace or union formula that throws still lets
    // classification run on the row.
    try {
        post_->applyFormulas(row);
    } catch (const std::exception& e) {
        failed("替换公式", e);
    }
    try {
        post_->classifyRow(row);
    } catch (const std::exception& e) {
        failed("分类规则", e);
    }
    return true;
}

// ---- Contact completion -------------------------------------------------------------------

ContactStage::ContactStage(const Environment& env)
    : email_(std::make_unique<Txbemail>(env.catalogue.value("SearchEngine", "host"),
                                        env.catalogue.value("SearchEngine", "partner"))),
      homeTokens_{text::toLower(env.catalogue.value("HomePage", "token1")),
                  text::toLower(env.catalogue.value("HomePage", "token2"))}
{
}

ContactStage::~ContactStage() = default;

void ContactStage::setEmailLookup(bool getEmail, bool fromName)
{
    getEmail_ = getEmail;
    emailFromName_ = fromName;
}

void ContactStage::useTask(const TaskConfig& config, const std::string& settingsPath)
{
    config_ = &config;
    email_->useConnection(taskConnection(config, settingsPath));
}

void ContactStage::cancel() { email_->cancel(); }

bool ContactStage::process(Row& row, const PageContext& page)
{
    if (!page.loopRecords || !config_)
        return true;
    // The plan combines the task type, the task's e-mail flag and the DefaultSet.ini flag; without
    // a home-page step the row is left untouched.
    const EmailLookupPlan plan = emailLookupPlan(config_->taktype, config_->getEmail, getEmail_);
    if (!plan.homePageStep)
        return true;
    std::string homePage;
    // Entries in column 8 are separated by double spaces or commas. For example, "a.com
    // b.com,dir.x/c" with token "dir.x" keeps "a.com,b.com", and homePage becomes "a.com". If
    // every entry is dropped, the column is emptied.
    if (row.size() > 8) {
        // Entries pointing at the directory itself or at the big trade portal are no home page.
        const std::string& t1 = homeTokens_[0];
        const std::string& t2 = homeTokens_[1];
        std::vector<std::string> kept;
        for (auto& entry : text::splitAt(text::replaceAll(row[8], "  ", ","), ",")) {
            const std::string lower = text::toLower(entry);
            // An empty token matches nothing, so an unset catalogue value filters out no entry.
            if ((!t1.empty() && lower.find(t1) != std::string::npos) ||
                (!t2.empty() && lower.find(t2) != std::string::npos))
                continue;
            kept.push_back(std::move(entry));
        }
        if (!kept.empty())
            homePage = kept.front();
        std::string joined;
        for (std::size_t i = 0; i < kept.size(); ++i)
            joined += (i ? "," : "") + kept[i];
        row[8] = joined;
    }
    if (!plan.lookup)
        return true;
    bool ran = false;
    std::string found;
    // By name, the lookup uses column 0. Otherwise it uses the first kept home page, which is
    // empty when no entry survived.
    if (emailFromName_) {
        if (!row.empty()) {
            found = email_->Lookup(row[0]);
            ran = true;
        }
    } else if (row.size() > 8) {
        found = email_->Lookup(homePage);
        ran = true;
    }
    // Column 5 is written only when a lookup ran, so an empty result clears whatever the column
    // held.
    if (ran && row.size() > 5)
        row[5] = found;
    return true;
}

// ---- Downloads --------------------------------------------------------------------------------

DownloadStage::DownloadStage(TaskPtr task, const Environment& env, StageReport status, std::function<bool()> stopped,
                             std::function<void()> articleFailed, StageReport report)
    : task_(task), news_(std::make_unique<TnewsMediaDown>(std::move(task), env, std::move(status), stopped)),
      stopped_(std::move(stopped)), articleFailed_(std::move(articleFailed)), report_(std::move(report))
{
}

DownloadStage::~DownloadStage() = default;

bool DownloadStage::active() const { return news_->wantsArticles() || news_->wantsMedia(); }

bool DownloadStage::process(Row& row, const PageContext& page)
{
    // Records of a loop task are downloaded one by one like the rows of single pages: a
    // listing of articles is the common case of such tasks.
    if (!active() || !page.connection || (stopped_ && stopped_()))
        return true;
    const RuleColumns& columns = task_->rules.columns;
    try {
        news_->downloadArticles(columns.outputCaptions, columns.types, page.address, *page.connection, row);
    } catch (const std::exception&) {
        // The article is left out; its connection may be in any state, so it is renewed.
        if (articleFailed_)
            articleFailed_();
    }
    // The media download has its own handler and runs even when the article download threw.
    try {
        news_->downloadMedia(columns.types, row, *page.connection);
    } catch (const std::exception& e) {
        if (report_)
            report_(std::string("媒体文件下载中断: ") + e.what());
    }
    return true;
}

} // namespace tarvimo::engine
