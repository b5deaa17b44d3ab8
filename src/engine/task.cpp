/*
 * Turns an open task store into an immutable Task. readTaskConfig fills the configuration first.
 * readRules then reads the rule table using that configuration (task kind, list use, forced page
 * address) and appends clamp notes to the same list. plainLayoutOf derives the grid titles from
 * the rules' output captions. loadTask and taskFromLines wrap this for a file on disk and for
 * lines in memory, turning exceptions into a TaskLoad error instead of a task.
 * writeLoadTimeChanges is the only writer: it reopens the file to set rulesaveurl.
 */
#include "engine/task.h"

#include "base/files.h"
#include "base/text.h"
#include "store/delimited.h"
#include "store/encrypt_inifile.h"
#include "store/marker_text.h"
#include "store/schema.h"
#include "store/task_schema.h"

#include <exception>

namespace tarvimo::engine {
namespace {

namespace t = store::task;

RuleSet readRules(store::TEncryptInifile& ini, const TaskConfig& config, std::vector<std::string>& changes)
{
    RuleSet r;
    // The delimiter is read first because every rule list (captions, begins, ends, types,
    // keepHtml, filter, replace and union items) is split with it. clearList and classItems are
    // split on commas instead.
    const char d = store::ruleDelimiter(store::readString(ini, t::ruleSplit));
    r.settings.delimiter = d;
    auto list = [&](const store::KeyDef& k) { return store::splitDelimited(store::readString(ini, k), d); };
    r.columns.captions = list(t::ruledata0);
    // Column 0 is always the serial caption, whatever is stored there. An empty list gets one
    // entry so the assignment has a slot.
    if (r.columns.captions.empty())
        r.columns.captions.emplace_back();
    r.columns.captions[0] = text::utf8ToGbk("序号");
    r.wholePage = store::readBool(ini, t::rulegetalldata);
    // The table always ends with an empty row, whose caption becomes "URL" or "采集时间"; a
    // task stored without one still gets it, so its time lands under its title. The whole
    // page is a field of its own even when no rule names it.
    auto& captions = r.columns.captions;
    // Padding is inserted right after column 0, so the stored captions keep their order. Example:
    // wholePage on and stored "a^b" gives ["序号","b"], then ["序号","","b"].
    while (captions.size() < (r.wholePage ? 3u : 2u))
        captions.insert(captions.begin() + 1, std::string());
    r.begins = list(t::ruledata2);
    r.ends = list(t::ruledata3);
    r.columns.types = list(t::ruledata4);
    r.columns.infoTypes = engine::infoTypesOf(r.columns.types);
    r.columns.keepHtml = list(t::ruledata5);

    r.loop = store::readBool(ini, t::ruleloop);
    r.settings.ruleCase = store::readBool(ini, t::ruleCase);
    // The forced page address turns saveUrl on even when the file says off. writeLoadTimeChanges
    // later records that in the file.
    r.saveUrl = store::readBool(ini, t::rulesaveurl) || config.pageAddressForced;
    r.midCut = store::readBool(ini, t::rulemid);
    r.midMarker = store::readString(ini, t::rulemidstr);
    r.autoMid = store::readBool(ini, t::ruleAutoMid);
    r.loopWordStored = store::readString(ini, t::ruleloopword);
    r.loopWord = store::markerToText(r.loopWordStored);
    r.loopFront = store::markerToText(store::readString(ini, t::ruleloopFront));
    r.loopHind = store::markerToText(store::readString(ini, t::ruleloopHind));
    // Without case sensitivity the markers are lowered once here. loopWordStored keeps the stored
    // form, untouched by markerToText or lowering.
    if (!r.settings.ruleCase) {
        for (auto* s : {&r.midMarker, &r.loopWord, &r.loopFront, &r.loopHind})
            text::toLowerInPlace(*s);
    }
    r.autoTime = store::readBool(ini, t::autogettime);
    if (config.tasktypes == 1 || (config.tasktypes == 2 && !config.listuse)) {
        r.autoTime = false;
        r.saveUrl = false;
    }
    r.settings.clearList = store::splitDelimited(store::readString(ini, t::ClearChar), ',');
    r.settings.filter = list(t::Filter);
    // The maximum field length is held to its KeyDef bounds, and any change is noted in the task's
    // adjustments.
    r.settings.maxFieldLength = readClamped(ini, t::xzzf, changes);
    r.settings.replaceItems = list(t::infoCalReplace);
    r.settings.unionItems = list(t::infoCalUnion);
    r.settings.classItems = store::splitDelimited(store::readString(ini, t::autogetclass), ',');
    r.settings.defaultClass = store::readString(ini, t::outClassdefaultName);
    r.settings.useSect = store::readBool(ini, t::useSect);
    r.settings.getNews = store::readBool(ini, t::UseGetNews);
    r.settings.clearJavascript = store::readBool(ini, t::clearJavascript);

    // Output captions: the trailing empty caption becomes "URL" and/or "采集时间".
    r.columns.outputCaptions = r.columns.captions;
    auto& out = r.columns.outputCaptions;
    // The size guard leaves a lone serial caption alone. With saveUrl and autoTime, ["序号","a",""]
    // becomes ["序号","a","URL","采集时间"]. With autoTime only, the last caption becomes "采集时间".
    if (r.saveUrl && out.size() > 1)
        out.back() = "URL";
    if (r.autoTime && out.size() > 1) {
        if (r.saveUrl)
            out.emplace_back();
        out.back() = text::utf8ToGbk("采集时间");
    }
    // The post processor is built last, from the settings and columns in their final form.
    r.post = FieldPostProcessor(r.settings, r.columns);
    return r;
}

PlainRowLayout plainLayoutOf(const RuleSet& rules, int taktype)
{
    PlainRowLayout layout;
    const auto& captions = rules.columns.outputCaptions;
    // Title 0 is the serial caption; the rest come from output captions 1 onward.
    layout.titles.push_back(text::utf8ToGbk("序号"));
    for (std::size_t i = 1; i < captions.size(); ++i)
        layout.titles.push_back(captions[i]);
    // An empty last caption names no field.
    if (layout.titles.size() > 1 && layout.titles.back().empty())
        layout.titles.pop_back();
    if (taktype == 0)
        layout.titles.push_back(text::utf8ToGbk("邮箱"));
    // When the rules stamp the time in a column of their own, the layout adds none. Otherwise it
    // appends the time itself.
    layout.appendTime = !rules.autoTime;
    if (layout.appendTime)
        layout.titles.push_back(text::utf8ToGbk("采集时间"));
    return layout;
}

} // namespace

TaskPtr taskFromStore(store::TEncryptInifile& ini, const std::string& file)
{
    auto task = std::make_shared<Task>();
    task->file = file;
    const std::string base = files::baseName(file);
    // The last four characters are cut whatever they are, so "shops.abc" gives "shops". A base
    // name of four characters or fewer gives an empty name.
    task->name = base.size() > 4 ? base.substr(0, base.size() - 4) : std::string();
    // The configuration must be read before the rules, which read its tasktypes, listuse and
    // pageAddressForced. Both steps append to adjustments.
    readTaskConfig(ini, task->config, &task->adjustments);
    task->rules = readRules(ini, task->config, task->adjustments);
    task->layout = plainLayoutOf(task->rules, task->config.taktype);
    task->autoSave.on = store::readBool(ini, t::taskAutoSave);
    task->autoSave.periodMinutes = store::readInt(ini, t::taskAutoSavePL);
    task->autoSave.name = store::readString(ini, t::taskAutoSaveName);
    task->additionalTasks = store::readString(ini, t::AdditionalTask);
    return task;
}

TaskLoad loadTask(const std::string& file)
{
    TaskLoad load;
    // A missing file is reported without opening the store.
    if (!files::exists(file)) {
        load.error = "cannot read " + file;
        return load;
    }
    try {
        store::TEncryptInifile ini(file);
        load.task = taskFromStore(ini, file);
    } catch (const store::StoreError& e) {
        load.error = e.what(); // the store's messages name the file
    } catch (const std::exception& e) {
        load.error = file + ": " + e.what();
    }
    return load;
}

TaskLoad taskFromLines(std::vector<std::string> lines, const std::string& file)
{
    TaskLoad load;
    try {
        // There is no existence check here; the lines are already in memory, and 'file' names the
        // task and prefixes errors.
        store::TEncryptInifile ini(file, std::move(lines));
        load.task = taskFromStore(ini, file);
    } catch (const std::exception& e) {
        load.error = file + ": " + e.what();
    }
    return load;
}

bool writeLoadTimeChanges(const Task& task, std::string* error)
{
    // Nothing to write unless the page address is forced, which also means rules.saveUrl cannot
    // tell what the file holds.
    if (!task.config.pageAddressForced)
        return false;
    try {
        // Through the store that matches the file, so an encrypted task stays encrypted.
        store::TEncryptInifile ini(task.file);
        // The file is read afresh. If rulesaveurl is already on, nothing is written and false is
        // returned.
        if (store::readBool(ini, t::rulesaveurl))
            return false;
        store::writeBool(ini, t::rulesaveurl, true);
        // An exception from opening, reading or writing is caught; the message goes to 'error'
        // only when a pointer was given.
        ini.UpdateFile();
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = task.file + ": " + e.what();
        return false;
    }
}

} // namespace tarvimo::engine
