// The editor's pages: every key a control edits, in the order the pages show them.
#include "editor/task_editor.h"

#include "base/text.h"
#include "store/delimited.h"
#include "store/marker_text.h"
#include "store/task_schema.h"

#include <algorithm>

namespace tarvimo::editor {
namespace {

namespace t = store::task;

// A Choice stores the chosen item's position, since shownValue shows it as the integer.
// sectionFollows reads 0, 1 and 2 as the url, script and list groups, so these three items must
// keep this order.
constexpr std::string_view kNavigation[] = {"URL导航", "脚本导航", "地址列表"};
constexpr std::string_view kProduct[] = {"企业名录", "手机号", "搜索"};
// As with every Choice list here, moving or inserting an item changes what the integers already
// stored in task files select.
constexpr std::string_view kCharsets[] = {"简体中文 (GB2132)", "Unicode (UTF-8)", "繁体中文 (BIG5)"};
constexpr std::string_view kPictureAddresses[] = {"默认（网络地址+本地地址）", "只显示网络地址", "只显示本地地址",
                                                  "只显示图片名称"};
constexpr std::string_view kCollection[] = {"增量采集", "完整采集"};

using enum Page;
using enum Control;

// The pages list their controls in this order. Each key should appear once, because fieldOf
// returns the first entry whose key pointer matches. A Lines entry may carry fixed UTF-8 text that
// is kept as the stored list's first or last item; fieldItems hides it and setFieldItems puts it
// back.
const Field kFields[] = {
    // The task itself.
    {&t::taskmainurl, Master, Line},
    {&t::taskremark, Master, Line},
    {&t::tasktypes, Master, Choice, kNavigation},
    {&t::taktype, Master, Choice, kProduct},
    {&t::NOvalue, Master, Number},
    {&t::autoSaveNo, Master, Check},
    {&t::NowNO, Master, Number},
    {&t::taskAutoSave, Master, Check},
    {&t::taskAutoSavePL, Master, Number},
    {&t::taskAutoSaveName, Master, File},
    {&t::AdditionalTask, Master, Lines},
    // URL navigation.
    {&t::urlbegin, Addresses, Line},
    {&t::urlkeyword, Addresses, Line},
    {&t::urlpagebegin, Addresses, Line},
    {&t::urlpageend, Addresses, Line},
    {&t::urlinc, Addresses, Number},
    {&t::URLlist, Addresses, Lines},
    {&t::urlgetword, Addresses, Check},
    {&t::lb_urlgetword, Addresses, Lines},
    {&t::urlgetall, Addresses, Check},
    {&t::urlScan, Addresses, Check},
    {&t::urlfilterword, Addresses, Check},
    {&t::lb_urlfilterword, Addresses, Lines},
    {&t::urlUnionUrlWord, Addresses, Check},
    {&t::lb_urlUnionUrlWord, Addresses, Lines, {}, {}, "[以上为关联网址关键字]"},
    {&t::UrlKeywordUseChild, Addresses, Check},
    {&t::UrlKeywordChild, Addresses, Line},
    {&t::urlReplace, Addresses, Check},
    {&t::urlkeywordOrinal, Addresses, Line},
    {&t::urlkeywordNow, Addresses, Line},
    // Address list.
    {&t::listfile, Addresses, File},
    {&t::listuse, Addresses, Check},
    {&t::listanaly, Addresses, Check},
    {&t::listAnalyfile, Addresses, Line},
    {&t::listUseKeyword, Addresses, Check},
    {&t::listKeyWord, Addresses, Lines},
    {&t::listKeywordReplace, Addresses, Check},
    {&t::listKeyWordOld, Addresses, Line},
    {&t::listKeyWordNew, Addresses, Line},
    // Script navigation: edited and stored.
    {&t::scripts, Addresses, Check},
    {&t::scriptsclick, Addresses, Check},
    {&t::scriptAutoGetobj, Addresses, Check},
    {&t::scriptbegin, Addresses, Line},
    {&t::scriptend, Addresses, Line},
    {&t::scriptpagebegin, Addresses, Line},
    {&t::scriptpageend, Addresses, Line},
    {&t::scriptinc, Addresses, Number},
    {&t::scriptindex, Addresses, Number},
    {&t::scriptlabel, Addresses, Line},
    {&t::scriptclkcount, Addresses, Number},
    {&t::scriptclkall, Addresses, Check},
    {&t::scriptcurrentpage, Addresses, Check},
    {&t::scriptchildpage, Addresses, Check},
    {&t::cbx_scriptdelay, Addresses, Check},
    {&t::scriptdelay, Addresses, Number},
    {&t::scriptchildword, Addresses, Check},
    {&t::scriptkeyword, Addresses, Line},
    {&t::scripturlbegin, Addresses, Number},
    {&t::scripturlend, Addresses, Number},
    {&t::scriptchildinc, Addresses, Number},
    {&t::scriptcaheie, Addresses, Check},
    {&t::scriptgeturl, Addresses, Check},
    // Rules, beside the rule table.
    {&t::ruleSplit, Rules, Line},
    {&t::rulegetalldata, Rules, Check},
    {&t::rulesaveurl, Rules, Check},
    {&t::ruleCase, Rules, Check},
    {&t::ruleUseIE, Rules, Check},
    {&t::rulehtml, Rules, Check},
    {&t::ruleAutoMid, Rules, Check},
    {&t::rulemid, Rules, Check},
    {&t::rulemidstr, Rules, Line},
    {&t::ruleloop, Rules, Check},
    {&t::ruleloopword, Rules, Marker},
    {&t::ruleloopFront, Rules, Marker},
    {&t::ruleloopHind, Rules, Marker},
    {&t::infoCalUnion, Rules, Lines, {}, "{合并公式}"},
    {&t::infoCalReplace, Rules, Lines, {}, "{替换公式}"},
    {&t::Filter, Rules, Lines},
    {&t::autogetclass, Rules, Lines, {}, "{分类公式}"},
    {&t::outClassdefaultName, Rules, Line},
    // Advanced.
    {&t::charType, Advanced, Choice, kCharsets},
    {&t::autogetCharType, Advanced, Check},
    {&t::ClearChar, Advanced, Lines},
    {&t::Cookie, Advanced, Line},
    {&t::autogettime, Advanced, Check},
    {&t::useSect, Advanced, Check},
    {&t::xzzf, Advanced, Number},
    {&t::getFrame, Advanced, Check},
    {&t::frameKeyWord, Advanced, Line},
    {&t::autoRedirect, Advanced, Check},
    {&t::autogetmainURL, Advanced, Check},
    {&t::getmainURL, Advanced, Line},
    {&t::getType, Advanced, Choice, kCollection},
    {&t::TableName, Advanced, Line},
    {&t::UrlCheck, Advanced, Check},
    {&t::useBrowser, Advanced, Check},
    {&t::browserWaitText, Advanced, Line},
    {&t::superset_data1, Advanced, Lines},
    {&t::superset_data2, Advanced, Lines},
    {&t::data3, Advanced, Lines},
    {&t::UseGetNews, Advanced, Check},
    {&t::NewsToDir, Advanced, Folder},
    {&t::taskCol, Advanced, Number},
    {&t::newsSaveContent, Advanced, Check},
    {&t::newsDownPhoto, Advanced, Check},
    {&t::newsPictureDir, Advanced, Check},
    {&t::newsAutoRename, Advanced, Check},
    {&t::NewsTemplete, Advanced, File},
    {&t::clearJavascript, Advanced, Check},
    {&t::newsAutoFileExt, Advanced, Check},
    {&t::newsFileExt, Advanced, Line},
    {&t::tpdzStyle, Advanced, Choice, kPictureAddresses},
    // Automatic runs. The start-up scan reads `autorunsystem` with its own default, and
    // that is the value that decides, so the box shows it.
    {&t::autotask, Schedule, Check},
    {&t::autorunsystemAtStartup, Schedule, Check},
    {&t::autorunTime, Schedule, Line},
    {&t::autoruncount, Schedule, Number},
    {&t::autorunPauseTime, Schedule, Number},
    {&t::autorunTableName, Schedule, Line},
    {&t::schedule_data0, Schedule, Lines},
    {&t::schedule_data1, Schedule, Lines},
    {&t::schedule_data2, Schedule, Lines},
    {&t::autoClear, Schedule, Check},
    {&t::autoClearCount, Schedule, Line},
};

// Rule-list keys are split and joined with the delimiter derived from the document's current
// ruleSplit text, and every other list uses a comma. The delimiter is read on each call, so a list
// written after ruleSplit changes is joined with the new delimiter.
char delimiterOf(const store::TaskDocument& doc, const Field& f)
{
    return f.key->type == store::ValueType::RuleList ? store::ruleDelimiter(doc.text(t::ruleSplit)) : ',';
}

} // namespace

// A view of the static table, valid for the whole run and in page order.
std::span<const Field> editorFields() { return kFields; }

const char* pageCaption(Page p)
{
    switch (p) {
    case Master:
        return "任务";
    case Addresses:
        return "地址";
    case Rules:
        return "规则";
    case Advanced:
        return "高级";
    case Schedule:
        return "定时";
    }
    // Only reached for a value outside the five pages.
    return "";
}

const Field* fieldOf(const store::KeyDef& k)
{
    // The projection compares KeyDef addresses, not contents, so only keys that are the schema
    // objects themselves are found; any other key gives nullptr.
    const auto it = std::ranges::find(kFields, &k, &Field::key);
    return it == std::end(kFields) ? nullptr : &*it;
}

std::vector<std::string> fieldItems(const store::TaskDocument& doc, const Field& f)
{
    std::vector<std::string> items = doc.list(*f.key, delimiterOf(doc, f));
    // The fixed first item is dropped only on an exact match after conversion to GBK: stored
    // "H,a,b" with first item H reads as {a, b}.
    if (!f.header.empty() && !items.empty() && items.front() == text::utf8ToGbk(f.header))
        items.erase(items.begin());
    // The fixed last item is dropped only when the list has exactly two items, which is the form
    // setFieldItems writes for a single item: "x,T" reads as {x}, while "x,y,T" keeps all three.
    if (!f.trailer.empty() && items.size() == 2 && items.back() == text::utf8ToGbk(f.trailer))
        items.pop_back();
    return items;
}

void setFieldItems(store::TaskDocument& doc, const Field& f, const std::vector<std::string>& items)
{
    // An unchanged list is not rewritten, so an opened task saved without an edit keeps its stored
    // bytes; a new document always gets the key written.
    if (fieldItems(doc, f) == items && !doc.isNew())
        return;
    std::vector<std::string> all;
    // The fixed first item only goes above real items; an empty list gets none.
    if (!f.header.empty() && !items.empty())
        all.push_back(text::utf8ToGbk(f.header));
    all.insert(all.end(), items.begin(), items.end());
    // The fixed last item follows only a single item, mirroring the two-item check in fieldItems:
    // {x} is stored as "x,T", and {x, y} as plain "x,y".
    if (!f.trailer.empty() && items.size() == 1)
        all.push_back(text::utf8ToGbk(f.trailer));
    // The list is written by section and key name, joined with the same delimiter fieldItems reads
    // with.
    doc.set(f.key->section, f.key->key, store::joinDelimited(all, delimiterOf(doc, f)));
}

std::string fieldMarker(const store::TaskDocument& doc, const Field& f)
{
    // The stored marker is converted to the form the edit controls work with.
    return store::markerToText(doc.text(*f.key));
}

void setFieldMarker(store::TaskDocument& doc, const Field& f, std::string_view editGbk)
{
    // Same rule as setFieldItems: an equal edit on an existing document writes nothing, so the
    // stored form is kept byte for byte.
    if (fieldMarker(doc, f) == editGbk && !doc.isNew())
        return;
    doc.setText(*f.key, store::markerFromEdit(editGbk));
}

} // namespace tarvimo::editor
