/*
 * Hands a page's rows to the owner's grid on the main thread. Each row is shaped by the
 * ContactShaper against the task's time, delimiter and column check, and given a serial number
 * counted from the grid's current row count. It is then appended to the grid and passed to every
 * added sink in the order the sinks were added. The constructor reads the first serial and the
 * site code once from the task; a null task leaves both at their defaults.
 */
#include "engine/row_delivery.h"

#include "engine/master_owner.h"

namespace tarvimo::engine {

RowDelivery::RowDelivery(MasterOwner* owner, const Environment& env, const Task* task)
    : owner_(owner), env_(env), task_(task), shaper_(env.catalogue)
{
    if (!task_)
        return;
    nextSerial_ = task_->config.nextSerial;
    siteCode_ = shaper_.siteCode(task_->config.urlbegin);
}

std::vector<std::pair<std::string, std::string>> RowDelivery::sinkPositions() const
{
    std::vector<std::pair<std::string, std::string>> positions;
    // A sink with an empty name keeps no position and is left out of the list.
    for (RowSink* sink : sinks_)
        if (std::string name = sink->name(); !name.empty())
            positions.emplace_back(std::move(name), sink->position());
    return positions;
}

int RowDelivery::deliver(std::vector<Row> rows, const std::function<bool()>& closed, Delivered* delivered)
{
    int appended = 0;
    if (!owner_)
        return appended;
    // A function-local static is built once on first use, so a null task still yields the default
    // layout and delimiter.
    static const Task none; // a master whose task could not be read: the defaults
    const Task& task = task_ ? *task_ : none;
    // What every row of this hand-over is shaped against; only the serial number changes.
    ContactShaper::Target target;
    target.time = env_.now();
    target.appendTime = task.layout.appendTime;
    target.delimiter = task.config.ruleDelimiter;
    target.columnHolds = [this](int column, const std::string& value) { return owner_->columnHolds(column, value); };
    for (auto& row : rows) {
        // The reused buffer is emptied for each row, so a skipped row's output never carries over
        // to the next one.
        out_.clear();
        if (closed()) {
            if (delivered)
                delivered->cut = true;
            return appended;
        }
        // The serial follows the grid: a grid count of 5 with nextSerial_ 1 gives 4. A row the
        // shaper drops does not change the count, so its number goes to the next row.
        target.serial = owner_->gridRowCount() - 2 + nextSerial_;
        // A refused row, or one shaped to nothing, is skipped and not counted in the answer.
        if (!shaper_.shape(siteCode_, row, target, out_) || out_.empty())
            continue;
        // The product is widened to long long so serial * 100 cannot overflow int; serial 50 of
        // 200 expected gives 25. No estimate is set when the expected count is 0 or less, which
        // avoids a division by zero.
        if (const int expected = owner_->expectedRows(); expected > 0)
            owner_->setProgressEstimate(static_cast<int>(static_cast<long long>(target.serial) * 100 / expected));
        owner_->appendRow(out_);
        for (RowSink* sink : sinks_)
            sink->deliver(out_);
        if (delivered)
            delivered->rows.push_back(out_);
        ++appended;
    }
    return appended;
}

} // namespace tarvimo::engine
