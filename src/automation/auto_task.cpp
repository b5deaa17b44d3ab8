#include "automation/auto_task.h"

#include "automation/schedule.h"
#include "base/files.h"
#include "base/messages.h"
#include "store/task_paths.h"

#include <algorithm>

namespace tarvimo::automation {

TAutoTask::TAutoTask(std::string home, Clock clock, std::function<void(const std::string&)> start, int intervalMs,
                     QObject* parent)
    : QObject(parent), home_(std::move(home)), clock_(std::move(clock)), start_(std::move(start))
{
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &TAutoTask::tick);
}

void TAutoTask::add(const std::string& nameGbk)
{
    if (std::find(tasks_.begin(), tasks_.end(), nameGbk) != tasks_.end())
        return;
    // Its time is known from now on, so a file lost before the first tick is still missed aloud.
    if (const auto s = readSchedule(store::taskPath(home_, nameGbk)); s && s->autotask && !s->atStartup)
        if (const auto at = parseRunTime(s->runTime))
            lastTime_[nameGbk] = *at;
    tasks_.push_back(nameGbk);
    emit listChanged();
}

void TAutoTask::tick()
{
    const QDateTime now = clock_();
    // A start may run a while; every task of this tick compares with the same minute.
    const std::vector<std::string> names = tasks_;
    const auto isNow = [&](const RunTime& at) {
        return at.hour == now.time().hour() && at.minute == now.time().minute();
    };
    for (const std::string& name : names) {
        const std::string file = store::taskPath(home_, name);
        const auto s = readSchedule(file);
        if (!s) {
            // The time it had is the time it is missed at; said once, like a start.
            const auto known = lastTime_.find(name);
            if (known == lastTime_.end() || !isNow(known->second) || startedOn_[name] == now.date())
                continue;
            startedOn_[name] = now.date();
            emit skipped(name, files::exists(file) ? "定时任务未运行: 任务文件 " + file + " 无法读取"
                                                   : "定时任务未运行: 任务文件 " + file + " 已被删除");
            logLine(s.reason()); // the message above keeps its fixed words
            continue;
        }
        const auto at = s->autotask && !s->atStartup ? parseRunTime(s->runTime) : std::nullopt;
        if (!at) {
            lastTime_.erase(name); // no longer a daily task: nothing to miss
            continue;
        }
        lastTime_[name] = *at;
        if (!isNow(*at))
            continue;
        QDate& last = startedOn_[name];
        if (last == now.date())
            continue;
        last = now.date();
        start_(name);
    }
}

} // namespace tarvimo::automation
