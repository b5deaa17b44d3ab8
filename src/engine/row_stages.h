// The stages of a row on its fetcher's thread after it was cut (see row_pipeline.h for the
// order): formulas and classification, the contact completion of loop records, and the
// article and media downloads.
#pragma once

#include "engine/environment.h"
#include "engine/row_pipeline.h"
#include "engine/task.h"

#include <functional>
#include <memory>
#include <string>

namespace tarvimo::engine {

class FieldPostProcessor;
class Txbemail;
class TnewsMediaDown;

// Where a stage says what went wrong with a row (UTF-8, one line).
using StageReport = std::function<void(const std::string&)>;

// Replace and union formulas, then classification. A malformed formula or class item
// abandons that step for the row only; the first such failure is reported.
class FormulaStage {
public:
    explicit FormulaStage(StageReport report) : report_(std::move(report)) {}
    void useRules(const FieldPostProcessor* post) { post_ = post; }
    bool process(Row& row, const PageContext& page);

private:
    void failed(const char* step, const std::exception& e);

    const FieldPostProcessor* post_ = nullptr;
    StageReport report_;
    bool said_ = false;
};

// Loop records of a company directory: the home-page column keeps only entries that are
// no directory page, and the e-mail lookup fills the e-mail column from the company name
// or the home page.
class ContactStage {
public:
    explicit ContactStage(const Environment& env);
    ~ContactStage();

    // Settings of DefaultSet.ini: e-mail lookup on/off and by name.
    void setEmailLookup(bool getEmail, bool fromName);
    void useTask(const TaskConfig& config, const std::string& settingsPath);
    // Cancels a lookup in flight (stop); thread-safe.
    void cancel();
    bool process(Row& row, const PageContext& page);

private:
    const TaskConfig* config_ = nullptr;
    std::unique_ptr<Txbemail> email_;
    std::string homeTokens_[2]; // lower-cased tokens of entries that are no home page
    bool getEmail_ = true;
    bool emailFromName_ = true;
};

// Articles, pictures and media files of a row, saved through the fetcher's connection.
class DownloadStage {
public:
    // 'status' shows the downloader's status line; 'stopped' ends the downloads of a page
    // early; 'articleFailed' is told when an article could not be had (the fetcher renews
    // its connection); 'report' says why a media download broke off.
    DownloadStage(TaskPtr task, const Environment& env, StageReport status, std::function<bool()> stopped,
                  std::function<void()> articleFailed, StageReport report);
    ~DownloadStage();

    // Whether the task downloads anything at all.
    bool active() const;
    bool process(Row& row, const PageContext& page);

private:
    TaskPtr task_;
    std::unique_ptr<TnewsMediaDown> news_;
    std::function<bool()> stopped_;
    std::function<void()> articleFailed_;
    StageReport report_;
};

} // namespace tarvimo::engine
