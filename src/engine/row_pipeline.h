// A row's way from a fetched page to the grid. This is the one place that states the order
// of its stages; each stage is a small type with one job, testable alone, and one way to
// drop a row: it answers false.
//
//   on the fetcher's thread, per page (TtaskThread::processAddress):
//     1. cut                TtaskExec        the rows between the rules' markers, in the
//                                            page's mode (whole page, single record, loop
//                                            records); each field is cleaned as it is cut
//                                            (clear list, link completion, e-mail cut), and
//                                            the rules' filter drops rows
//     2. clean rows         FormulaStage     replace and union formulas, classification
//     3. complete contacts  ContactStage     the home-page column and the e-mail lookup of
//                                            loop records
//     4. download           DownloadStage    articles, pictures and media files; rewrites
//                                            the row
//   the hand-over (MainThreadCalls): the page's rows are posted to the main thread and
//   arrive in the order the fetchers handed them over
//   on the main thread (RowDelivery):
//     5. shape              ContactShaper    the directory site's columns, the serial
//                                            number, and a company the grid already holds
//                                            dropped
//     6. deliver            RowSink          the grid (the master's owner) and any other
//                                            sink
//
// Stages 1 to 3 run inside TtaskExec::extractPage, so every caller of the extraction (the
// editor's preview, `tarvimo-cli extract`) sees the rows a run would take.
#pragma once

#include "engine/row.h"

#include <string>
#include <utility>
#include <vector>

namespace tarvimo::net {
class HttpClient;
}

namespace tarvimo::engine {

// What the stages know of the page a row came from.
struct PageContext {
    const std::string& address;            // the page's address as fetched
    net::HttpClient* connection = nullptr; // the fetcher's (null: nothing is fetched)
    bool loopRecords = false;              // the rows are a loop task's records
};

// Runs the stages in order over each row, dropping the rows a stage refuses. A stage is a
// type with `bool process(Row&, const PageContext&)` (false drops the row). The stages of
// a call are fixed when it is compiled, so a row passes them without a virtual call.
template <typename... Stage>
void runStages(std::vector<Row>& rows, const PageContext& page, Stage&... stages)
{
    std::erase_if(rows, [&](Row& row) { return !(stages.process(row, page) && ...); });
}

// Where delivered rows go: the shaped row, serial number first (main thread).
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void deliver(const std::vector<std::string>& row) = 0;
    // A sink that can be put back to where it stood after a crash names itself and says
    // where it stands; the run's journal records that with each page it marks done.
    virtual std::string name() const { return {}; }
    virtual std::string position() { return {}; }
};

} // namespace tarvimo::engine
