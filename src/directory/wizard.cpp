#include "directory/wizard.h"

#include "base/files.h"
#include "base/home.h"
#include "base/messages.h"
#include "base/text.h"
#include "directory/catalogue_rows.h"
#include "directory/task_replacement.h"
#include "directory/template_fetcher.h"
#include "store/encrypt_inifile.h"
#include "store/task_paths.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

namespace tarvimo::directory {
namespace {

// How long the "creating" panel is given to paint before the work starts.
constexpr int kPaintPauseMs = 50;

// Stores a row's template and writes its keys; the count request's failure is left to the
// caller ('counted' false).
struct Made {
    bool stored = false, counted = false;
    std::string path, request;
    std::string why; // why the template was not stored
};

// The log line of a template that could not be stored: each location and its reason.
std::string templateProblem(const CatalogueRow& row, const Made& m)
{
    return "模板 " + std::string(row.templateName) + " 加载失败: " + m.why;
}

Made makeRowTask(const engine::Environment& env, Requests& net, const CatalogueRow& row, const std::string& keyword,
                 const std::string& taskName, bool mobileSearch, std::string& startUrl)
{
    Made m;
    m.path = storedTaskPath(env.home, taskName, row);
    if (const Expected<void> fetched = net.fetcher.FetchTemplate(row.templateName, m.path); !fetched) {
        m.why = fetched.reason();
        return m;
    }
    m.stored = true;
    const std::string k = encodeKeyword(row.form, keyword);
    m.request = firstPageRequest(env.catalogue, row, k);
    long long count = 0;
    try {
        net.counter.CountResultPages(m.request, k, count, startUrl);
        m.counted = !startUrl.empty();
    } catch (const CountError& e) {
        // 'counted' false: the caller falls back to the first page or says the search
        // failed, in its fixed words; the log keeps why.
        logLine("the result count of " + std::string(row.label) + " failed: " + e.what());
    }
    if (m.counted)
        instantiateTemplate(m.path, taskName, startUrl, mobileSearch);
    return m;
}

std::string fileProblem(const std::string& path, const std::exception& e)
{
    return "无法写入任务文件 " + path + ": " + e.what();
}

} // namespace

std::string taskNameFromKeyword(std::string_view keyword)
{
    std::string name = text::trim(keyword);
    if (const std::size_t blank = name.find(' '); blank != std::string::npos)
        name.erase(blank, 1);
    return name;
}

SearchWizard::SearchWizard(UserMessages& messages, RunTabs& tabs, engine::Environment env, QObject* parent)
    : QObject(parent), messages_(messages), tabs_(tabs), env_(std::move(env)),
      net_(std::make_unique<Requests>(env_.catalogue))
{
}

SearchWizard::~SearchWizard() { joinWorker(); }

void SearchWizard::joinWorker()
{
    if (!worker_.joinable())
        return;
    net_->counter.cancel();
    net_->fetcher.cancel();
    worker_.join();
}

void SearchWizard::keywordChanged(const std::string& keyword)
{
    keyword_ = keyword;
    taskName_ = taskNameFromKeyword(keyword);
}

void SearchWizard::setBusy(bool busy)
{
    busy_ = busy;
    buttonsEnabled_ = !busy;
    panelVisible_ = busy;
    emit stateChanged();
}

void SearchWizard::ok()
{
    if (busy_)
        return;
    const std::string keyword = text::trim(keyword_);
    if (keyword.empty()) {
        messages_.warning(kNoKeyword);
        return;
    }
    const std::string taskName = text::trim(taskName_);
    if (taskName.empty()) {
        messages_.warning(kNoTaskName);
        return;
    }
    if (!store::isUsableTaskName(taskName)) {
        messages_.warning(store::kUnusableTaskName);
        return;
    }
    if (tabs_.pageCount() >= 4) {
        messages_.warning(kTooManyTabs);
        return;
    }
    const auto captions = tabs_.captions();
    if (std::find(captions.begin(), captions.end(), taskName) != captions.end()) {
        messages_.warning(kDuplicateName);
        return;
    }
    // An earlier search (or any task) of this name is not replaced unasked.
    const bool replacing = !existingTaskFiles(env_.home, taskName).empty();
    if (replacing && !messages_.question(kReplaceTask))
        return;
    files::makeDirs(home::taskFolder(env_.home));
    setBusy(true);
    // The panel paints first; the work then runs beside the event loop.
    QTimer::singleShot(kPaintPauseMs, this,
                       [this, keyword, taskName, replacing] { startCreation(keyword, taskName, replacing); });
}

void SearchWizard::startCreation(const std::string& keyword, const std::string& taskName, bool replacing)
{
    joinWorker();
    worker_ = std::thread([this, keyword, taskName, replacing] {
        Creation result = createTasks(keyword, taskName, replacing);
        QMetaObject::invokeMethod(
            this, [this, result, keyword, taskName] { creationDone(result, keyword, taskName); }, Qt::QueuedConnection);
    });
}

Creation SearchWizard::createTasks(const std::string& keyword, const std::string& taskName, bool replacing)
{
    net_->counter.setTimeoutsMs(timeoutMs_);
    net_->fetcher.setTimeoutsMs(timeoutMs_);
    Creation result;
    try {
        // The old task's files wait aside; its replacement's failure brings them back.
        std::unique_ptr<TaskReplacement> old;
        if (replacing)
            old = std::make_unique<TaskReplacement>(env_, taskName);
        result = create(*net_, keyword, taskName);
        if (old && result.ok) {
            for (const auto& copy : old->commit(copyStamp(env_)))
                result.notes.push_back("原任务自动保存的数据已另存为 " + copy);
        } else if (old && !old->restore()) {
            result.warnings.push_back("原任务的文件未能全部恢复，保存在 " + old->asideFolder());
        }
    } catch (const std::exception& e) {
        result.ok = false;
        result.warnings.push_back(e.what());
    }
    return result;
}

void SearchWizard::creationDone(const Creation& result, const std::string& keyword, const std::string& taskName)
{
    joinWorker();
    details_ = result.details;
    for (const auto& w : result.warnings)
        messages_.warning(w);
    for (const auto& n : result.notes)
        messages_.information(n);
    if (!result.ok) {
        setBusy(false);
        return;
    }
    busy_ = false;
    // The dialog may be freed once it has closed: nothing of it is used after the signal.
    RunTabs& tabs = tabs_;
    const bool withCompanions = fromTemplate();
    emit closeRequested();
    tabs.startTaskByName(taskName, keyword, withCompanions);
}

bool pressOk(SearchWizard& wizard)
{
    bool closed = false;
    QEventLoop loop;
    QObject::connect(&wizard, &SearchWizard::stateChanged, &loop, [&] {
        if (!wizard.busy())
            loop.quit();
    });
    QObject::connect(&wizard, &SearchWizard::closeRequested, &loop, [&] {
        closed = true;
        loop.quit();
    });
    wizard.ok();
    if (wizard.busy())
        loop.exec();
    return closed;
}

// ---- The multi-site search ----------------------------------------------------------------

TnewscTask::TnewscTask(UserMessages& messages, RunTabs& tabs, engine::Environment env, QObject* parent)
    : SearchWizard(messages, tabs, std::move(env), parent)
{
}

Creation TnewscTask::create(Requests& net, const std::string& keyword, const std::string& taskName)
{
    Creation c;
    const CatalogueRow& row = *findRow("D1");
    std::string startUrl;
    const Made m = makeRowTask(environment(), net, row, keyword, taskName, false, startUrl);
    if (!m.stored) {
        c.warnings.push_back(kTemplateFailed);
        c.details.push_back(templateProblem(row, m));
        return c;
    }
    try {
        // A site that does not answer the count still gets its first page collected.
        if (!m.counted)
            instantiateTemplate(m.path, taskName, m.request, false);
    } catch (const std::exception& e) {
        c.warnings.push_back(fileProblem(m.path, e));
        return c;
    }
    c.ok = true;
    return c;
}

// ---- The mobile-number search -------------------------------------------------------------

TnewscTaskSingle::TnewscTaskSingle(UserMessages& messages, RunTabs& tabs, engine::Environment env, QObject* parent)
    : SearchWizard(messages, tabs, std::move(env), parent)
{
}

Creation TnewscTaskSingle::create(Requests& net, const std::string& keyword, const std::string& taskName)
{
    Creation c;
    std::string startUrl;
    const CatalogueRow& firstRow = *findRow("S1");
    const Made first = makeRowTask(environment(), net, firstRow, keyword, taskName, true, startUrl);
    if (!first.stored) {
        c.warnings.push_back(kTemplateFailed);
        c.details.push_back(templateProblem(firstRow, first));
        return c;
    }
    if (!first.counted) {
        // No task is opened, so none is left behind in the library either.
        files::removeFile(first.path);
        c.warnings.push_back(kSearchFailed);
        return c;
    }
    c.ok = true;
    // The second task is a bonus: whatever goes wrong with it, the first one runs.
    try {
        const CatalogueRow& secondRow = *findRow("S2");
        const Made second = makeRowTask(environment(), net, secondRow, keyword, taskName, true, startUrl);
        if (!second.stored) {
            c.warnings.push_back(kTemplateFailed);
            c.details.push_back(templateProblem(secondRow, second));
        }
    } catch (const std::exception& e) {
        c.details.push_back("网站 S2 未加入: " + std::string(e.what()));
    }
    return c;
}

} // namespace tarvimo::directory
