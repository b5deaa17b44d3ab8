// The last stages of a row's way (row_pipeline.h), on the main thread: shaped for the
// directory site the task collects from (or kept as the rules made it), numbered, dropped
// when the grid already holds its company, and appended to the owner's grid and to every
// other sink.
#pragma once

#include "engine/contact_rows.h"
#include "engine/environment.h"
#include "engine/row.h"
#include "engine/row_pipeline.h"
#include "engine/task.h"

#include <functional>
#include <vector>

namespace tarvimo::engine {

class MasterOwner;

class RowDelivery {
public:
    // 'owner' (may be null: nothing is delivered), 'env' and 'task' outlive the delivery.
    RowDelivery(MasterOwner* owner, const Environment& env, const Task* task);

    // The directory site of the task's start address (kNoSite: none).
    int siteCode() const { return siteCode_; }
    // The first serial number of this run's rows.
    int nextSerial() const { return nextSerial_; }
    void setNextSerial(int n) { nextSerial_ = n; }
    // Another place the delivered rows go after the grid ('sink' outlives the delivery).
    void addSink(RowSink* sink) { sinks_.push_back(sink); }

    // What a hand-over delivered: the rows as the grid took them, and whether 'closed'
    // cut it short.
    struct Delivered {
        std::vector<Row> rows;
        bool cut = false;
    };
    // Delivers rows one at a time, in order, until 'closed' answers true; answers how
    // many reached the grid ('delivered', when given, says which).
    int deliver(std::vector<Row> rows, const std::function<bool()>& closed, Delivered* delivered = nullptr);
    // Where each sink that keeps a position stands (name, position), for the run's journal.
    std::vector<std::pair<std::string, std::string>> sinkPositions() const;

private:
    MasterOwner* owner_;
    const Environment& env_;
    const Task* task_;
    ContactShaper shaper_;
    int siteCode_ = kNoSite;
    int nextSerial_ = 1;
    std::vector<RowSink*> sinks_;
    std::vector<std::string> out_; // the shaped row, reused
};

} // namespace tarvimo::engine
