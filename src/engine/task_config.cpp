/*
 * Reads a TaskConfig from an open task store, key by key, through the task schema's key
 * definitions. It then derives nextSerial, directMode and pageAddressForced from the values read.
 * readClamped is also used by the rule reading in task.cpp; it is where a bounded integer is held
 * to its KeyDef range and the change recorded.
 */
#include "engine/task_config.h"

#include "base/text.h"
#include "store/delimited.h"
#include "store/encrypt_inifile.h"
#include "store/schema.h"
#include "store/task_schema.h"

#include <algorithm>

namespace tarvimo::engine {

namespace t = store::task;

int readClamped(store::TEncryptInifile& ini, const store::KeyDef& k, std::vector<std::string>& changes)
{
    const int stored = store::readInt(ini, k);
    // A KeyDef with both bounds 0 has no range, so the stored value passes unchanged and nothing
    // is noted.
    if (k.min == 0 && k.max == 0)
        return stored;
    // Example: a key bounded 1..100 and stored as 0 is used as 1, noted as "<key> 0 → 1".
    const int used = std::clamp(stored, k.min, k.max);
    if (used != stored)
        changes.push_back(std::string(k.key) + " " + std::to_string(stored) + " → " + std::to_string(used));
    return used;
}

void readTaskConfig(store::TEncryptInifile& ini, TaskConfig& c, std::vector<std::string>* changes)
{
    // When the caller passes no list, notes go into this local one and are dropped, so readClamped
    // always has a target.
    std::vector<std::string> ignored;
    auto str = [&](const store::KeyDef& k) { return store::readString(ini, k); };
    auto num = [&](const store::KeyDef& k) { return store::readInt(ini, k); };
    auto flag = [&](const store::KeyDef& k) { return store::readBool(ini, k); };

    c.tasktypes = num(t::tasktypes);
    c.taktype = num(t::taktype);
    c.cookie = text::trim(str(t::Cookie));
    c.noValue = num(t::NOvalue);
    c.autoSaveNo = flag(t::autoSaveNo);
    c.nowNo = num(t::NowNO);

    c.urlbegin = str(t::urlbegin);
    c.urlkeyword = str(t::urlkeyword);
    c.urlpagebegin = str(t::urlpagebegin);
    c.urlpageend = str(t::urlpageend);
    c.urlgetall = flag(t::urlgetall);
    c.urlinc = num(t::urlinc);
    c.allWords = str(t::lb_urlallword);
    c.getWords = str(t::lb_urlgetword);
    c.urlreplace = flag(t::urlReplace);
    c.urlKeywordOrinal = str(t::urlkeywordOrinal);
    c.urlKeywordNow = str(t::urlkeywordNow);
    c.extraUrls = store::splitDelimited(str(t::URLlist), ',');
    c.urlfilterword = flag(t::urlfilterword);
    c.filterWords = str(t::lb_urlfilterword);
    c.useChild = flag(t::UrlKeywordUseChild);
    c.childWords = str(t::UrlKeywordChild);
    c.unionUrl = flag(t::urlUnionUrlWord);
    c.unionWords = str(t::lb_urlUnionUrlWord);

    c.listfile = str(t::listfile);
    c.listuse = flag(t::listuse);
    c.listanaly = flag(t::listanaly);
    c.listAnalyfile = str(t::listAnalyfile);
    c.listUseKeyword = flag(t::listUseKeyword);
    c.listKeyWord = store::splitDelimited(str(t::listKeyWord), ',');
    c.listKeywordReplace = flag(t::listKeywordReplace);
    c.listKeyWordOld = str(t::listKeyWordOld);
    c.listKeyWordNew = str(t::listKeyWordNew);

    c.ruleDelimiter = store::ruleDelimiter(str(t::ruleSplit));
    c.ruleloop = flag(t::ruleloop);

    c.getFrame = flag(t::getFrame);
    c.frameKeyWord = str(t::frameKeyWord);
    c.charType = num(t::charType);
    c.autogetCharType = flag(t::autogetCharType);
    c.useGetNews = flag(t::UseGetNews);
    c.taskCol = readClamped(ini, t::taskCol, changes ? *changes : ignored);
    c.autogetmainURL = flag(t::autogetmainURL);
    c.getmainURL = str(t::getmainURL);
    c.getType = flag(t::getType);
    c.urlScan = flag(t::urlScan);
    c.useBrowser = flag(t::useBrowser);
    c.browserWaitText = str(t::browserWaitText);
    // Present or not matters, so it is read against a default no value can take.
    if (const std::string v = ini.ReadString("SuperSet", "getEmail", "\n"); v != "\n")
        c.getEmail = ini.ReadBool("SuperSet", "getEmail", true);
    c.news.toDir = str(t::NewsToDir);
    c.news.saveContent = flag(t::newsSaveContent);
    c.news.downPhoto = flag(t::newsDownPhoto);
    c.news.pictureDir = flag(t::newsPictureDir);
    c.news.autoRename = flag(t::newsAutoRename);
    c.news.templateFile = str(t::NewsTemplete);
    c.news.autoFileExt = flag(t::newsAutoFileExt);
    c.news.fileExt = str(t::newsFileExt);
    c.news.displayStyle = num(t::tpdzStyle);

    // The serial starts at NOvalue. With autoSaveNo, a larger NowNO wins: noValue 1 and nowNo 57
    // give 57; without autoSaveNo they give 1.
    c.nextSerial = c.noValue;
    if (c.autoSaveNo && c.nowNo > c.nextSerial)
        c.nextSerial = c.nowNo;
    // The lists are compared after splitting, in order: "a,b" and "a,b" are equal and both are
    // cleared, while "a,b" and "b,a" are kept. A cleared getWords later gives the link scanner an
    // empty limiter list.
    const auto all = store::splitDelimited(c.allWords, ',');
    const auto get = store::splitDelimited(c.getWords, ',');
    const bool sameWords = all == get;
    if (sameWords)
        c.allWords.clear(), c.getWords.clear();
    // tasktypes 2 is always direct; tasktypes 0 is direct only when the two word lists were equal;
    // any other kind never is.
    c.directMode = c.tasktypes == 2 || (c.tasktypes == 0 && sameWords);
    c.pageAddressForced = c.taskCol < 1 && c.useGetNews;
}

} // namespace tarvimo::engine
