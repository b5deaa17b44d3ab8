// The task file: every section and key with its type and its run-time default, in one
// table. Readers use these entries (store::readInt(ini, task::urlinc) and so on) so that
// each default is written once, here.
#pragma once

#include "store/schema.h"

#include <span>
#include <string>

namespace tarvimo::store::task {

// Each entry gives its section, its key, its value type and then its default text; the last text
// is its caption. Read through TaskDocument::text, a String key with no line reads as its default,
// here "". A line such as "taskname=" reads as "" too, because the default applies only when the
// key is absent.
inline constexpr KeyDef taskname{"master", "taskname", ValueType::String, "", 0, 0, "任务名称："};
inline constexpr KeyDef taskmainurl{"master", "taskmainurl", ValueType::String, "", 0, 0, "网站首页："};
inline constexpr KeyDef taskremark{"master", "taskremark", ValueType::String, "", 0, 0, "任务注释："};
inline constexpr KeyDef taskofclass{"master", "taskofclass", ValueType::String, "", 0, 0, "所属类别："};
// TaskDocument::integer lowers the stored text and parses it as a 32-bit number; text that does
// not parse, such as "two", falls back to the default 0.
inline constexpr KeyDef tasktypes{"master", "tasktypes", ValueType::Integer, "0", 0, 0, "导航方式："};
inline constexpr KeyDef tasktips{"master", "tasktips", ValueType::String, "", 0, 0};
inline constexpr KeyDef taktype{"master", "taktype", ValueType::Integer, "0", 0, 0, "任务类型："};
// A Trimmed value is stripped by TaskDocument::text, and setText sees values equal after trimming
// as no change. Only the first '=' splits a line, so "Cookie= a=1; b=2 " reads as "a=1; b=2".
inline constexpr KeyDef Cookie{"master", "Cookie", ValueType::Trimmed, "", 0, 0, "Cookie："};
// TaskDocument::flag reads any number as nonzero-means-true, "true" or "false" in any letter case
// as themselves, and anything else, such as "yes", as the default. Here a missing key means on,
// and setFlag(taskAutoSave, true) on such a file writes nothing. When it does write, it writes "1"
// or "0".
inline constexpr KeyDef taskAutoSave{"master", "taskAutoSave", ValueType::Boolean, "1", 0, 0, "自动保存采集数据"};
// Integer entry with default "10"; unlike most entries, the two numbers after the default are not
// zero.
inline constexpr KeyDef taskAutoSavePL{"master", "taskAutoSavePL",        ValueType::Integer, "10", 1,
                                       100,      "自动保存间隔（分钟）："};
inline constexpr KeyDef taskAutoSaveName{"master", "taskAutoSaveName", ValueType::String, "", 0, 0, "自动保存文件："};
// With no line, or with text that does not parse, integer returns the default 1.
// setInteger(NOvalue, 1) then leaves the file untouched unless the document is new.
inline constexpr KeyDef NOvalue{"master", "NOvalue", ValueType::Integer, "1", 0, 100000000, "序号起始值："};
inline constexpr KeyDef autoSaveNo{"master", "autoSaveNo", ValueType::Boolean, "0", 0, 0, "序号接续上次运行"};
inline constexpr KeyDef NowNO{"master", "NowNO", ValueType::Integer, "1", 0, 0, "下一个序号："};
// TaskDocument::list hands text(k) to splitDelimited, with ',' unless told otherwise. setList
// writes only when the result differs from the given items, so saving an unchanged list keeps its
// line as read.
inline constexpr KeyDef AdditionalTask{"master", "AdditionalTask",      ValueType::CommaList, "", 0,
                                       0,        "一起运行的任务文件："};
// Section headers are matched ignoring letter case in both forms, so a "[URL]" header in a task
// file finds these [url] keys.
inline constexpr KeyDef urlbegin{"url", "urlbegin", ValueType::String, "", 0, 0, "*起始地址："};
inline constexpr KeyDef urlkeyword{"url", "urlkeyword", ValueType::String, "", 0, 0, "导航关键字："};
inline constexpr KeyDef urlpagebegin{"url", "urlpagebegin", ValueType::String, "", 0, 0, "采集页范围："};
inline constexpr KeyDef urlpageend{"url", "urlpageend", ValueType::String, "", 0, 0, "至："};
inline constexpr KeyDef urlinc{"url", "urlinc", ValueType::Integer, "1", 0, 0, "增量："};
// Key names are matched ignoring letter case as well, so a line "urllist=..." under the [url]
// header is the one this entry reads and rewrites. The rewrite keeps the spelling the file already
// uses.
inline constexpr KeyDef URLlist{"url", "URLlist", ValueType::CommaList, "", 0, 0, "手工添加更多URL地址："};
inline constexpr KeyDef urlgetword{"url", "urlgetword", ValueType::Boolean, "0", 0, 0, "采集网址标识"};
inline constexpr KeyDef urlgetall{"url", "urlgetall", ValueType::Boolean, "1", 0, 0, "采集所有网址"};
inline constexpr KeyDef lb_urlallword{"url", "lb_urlallword", ValueType::CommaList, "", 0, 0, "全部网址标识："};
inline constexpr KeyDef lb_urlgetword{"url", "lb_urlgetword", ValueType::CommaList, "", 0, 0, "采集网址标识："};
inline constexpr KeyDef urlfilterword{"url", "urlfilterword", ValueType::Boolean, "0", 0, 0, "过滤网址"};
inline constexpr KeyDef lb_urlfilterword{"url", "lb_urlfilterword", ValueType::CommaList, "", 0, 0, "过滤网址标识："};
inline constexpr KeyDef urlUnionUrlWord{"url", "urlUnionUrlWord", ValueType::Boolean, "0", 0, 0, "采集关联网址"};
inline constexpr KeyDef lb_urlUnionUrlWord{"url", "lb_urlUnionUrlWord", ValueType::CommaList, "", 0,
                                           0,     "关联网址关键字："};
inline constexpr KeyDef urlReplace{"url", "urlReplace", ValueType::Boolean, "0", 0, 0, "采集标识符替换"};
inline constexpr KeyDef urlkeywordOrinal{"url", "urlkeywordOrinal", ValueType::String, "", 0, 0, "采集标识符："};
inline constexpr KeyDef urlkeywordNow{"url", "urlkeywordNow", ValueType::String, "", 0, 0, "替换为"};
inline constexpr KeyDef UrlKeywordUseChild{"url", "UrlKeywordUseChild",         ValueType::Boolean, "0", 0,
                                           0,     "采集数据页包含分页  关键字:"};
inline constexpr KeyDef UrlKeywordChild{"url", "UrlKeywordChild", ValueType::String, "", 0, 0, "分页关键字："};
// In a container file the lookup does not stop at the next header. So the first line starting with
// "scripts=" anywhere after the first [script] header is the one read, even one that sits under a
// later section.
inline constexpr KeyDef scripts{"script", "scripts", ValueType::Boolean, "1", 0, 0, "脚本式"};
inline constexpr KeyDef scriptsclick{"script", "scriptsclick", ValueType::Boolean, "0", 0, 0, "点击式"};
inline constexpr KeyDef scriptAutoGetobj{"script", "scriptAutoGetobj", ValueType::Boolean, "0", 0,
                                         0,        "自动识别点击对象"};
inline constexpr KeyDef scriptbegin{"script", "scriptbegin", ValueType::String, "", 0, 0, "前脚本："};
inline constexpr KeyDef scriptend{"script", "scriptend", ValueType::String, "", 0, 0, "后脚本："};
inline constexpr KeyDef scriptpagebegin{"script", "scriptpagebegin", ValueType::String, "", 0, 0, "页码变化范围："};
inline constexpr KeyDef scriptpageend{"script", "scriptpageend", ValueType::String, "", 0, 0, "至："};
// Integer with default 1, like urlinc, scriptindex and scriptclkcount below. A stored "+2" or " 2"
// reads however text::parseInt32 takes it after lowering.
inline constexpr KeyDef scriptinc{"script", "scriptinc", ValueType::Integer, "1", 0, 0, "增量值："};
inline constexpr KeyDef scriptindex{"script", "scriptindex", ValueType::Integer, "1", 0, 0, "导航对象的索引值："};
inline constexpr KeyDef scriptlabel{"script", "scriptlabel", ValueType::String, "", 0, 0, "导航对象的标签："};
inline constexpr KeyDef scriptclkcount{"script", "scriptclkcount", ValueType::Integer, "1", 0, 0, "次数："};
// Boolean with default on: a file lacking the key reads true, so only an explicit "0" or "false"
// turns it off.
inline constexpr KeyDef scriptclkall{"script", "scriptclkall", ValueType::Boolean, "1", 0, 0, "直到末尾"};
inline constexpr KeyDef scriptcurrentpage{"script", "scriptcurrentpage", ValueType::Boolean, "0", 0,
                                          0,        "数据在本页采集"};
inline constexpr KeyDef scriptchildpage{"script", "scriptchildpage", ValueType::Boolean, "1", 0, 0, "数据在子页采集"};
inline constexpr KeyDef cbx_scriptdelay{"script", "cbx_scriptdelay", ValueType::Boolean, "0", 0, 0, "延时       秒"};
// The switch cbx_scriptdelay and this count are separate keys, each read with its own default. A
// stored count does not turn the switch on.
inline constexpr KeyDef scriptdelay{"script", "scriptdelay", ValueType::Integer, "0", 0, 0, "延时秒数："};
inline constexpr KeyDef scriptchildword{"script", "scriptchildword",       ValueType::Boolean, "1", 0,
                                        0,        "子页面有可标识的标识符"};
inline constexpr KeyDef scriptkeyword{"script", "scriptkeyword", ValueType::String, "", 0, 0, "标识符："};
inline constexpr KeyDef scripturlbegin{"script", "scripturlbegin", ValueType::Integer, "1", 0, 0, "地址范围："};
inline constexpr KeyDef scripturlend{"script", "scripturlend", ValueType::Integer, "1", 0, 0, "至："};
inline constexpr KeyDef scriptchildinc{"script", "scriptchildinc", ValueType::Integer, "1", 0, 0, "地址增量："};
inline constexpr KeyDef scriptcaheie{"script", "scriptcaheie", ValueType::Boolean, "1", 0, 0, "缓存IE"};
inline constexpr KeyDef scriptgeturl{"script", "scriptgeturl", ValueType::Boolean, "0", 0, 0, "仅取链接"};
// Keys of [list]. A plain file's lookup stops at the next header and skips lines starting with
// ';', so a commented-out "; listfile=x" is never read.
inline constexpr KeyDef listfile{"list", "listfile", ValueType::String, "", 0, 0, "地址列表文件："};
inline constexpr KeyDef listuse{
    "list", "listuse", ValueType::Boolean, "1", 0, 0, "后台执行 (取消该选项后, 将以类似脚本任务类型运行)"};
inline constexpr KeyDef listanaly{"list", "listanaly", ValueType::Boolean, "0", 0, 0, "分析指定文件得到地址列表"};
inline constexpr KeyDef listAnalyfile{"list", "listAnalyfile", ValueType::String, "", 0, 0, "分析的文件或网址："};
inline constexpr KeyDef listUseKeyword{"list", "listUseKeyword", ValueType::Boolean, "0", 0, 0, "地址中包含关键字"};
inline constexpr KeyDef listKeyWord{"list", "listKeyWord", ValueType::CommaList, "", 0, 0, "关键字："};
inline constexpr KeyDef listKeywordReplace{"list", "listKeywordReplace", ValueType::Boolean, "0", 0, 0, "关键字替换"};
inline constexpr KeyDef listKeyWordOld{"list", "listKeyWordOld", ValueType::String, "", 0, 0, "替换："};
inline constexpr KeyDef listKeyWordNew{"list", "listKeyWordNew", ValueType::String, "", 0, 0, "替换为："};
// The default "^" is returned only when the [rule] section or this key is absent; a stored
// "ruleSplit=" reads as "".
inline constexpr KeyDef ruleSplit{"rule", "ruleSplit", ValueType::String, "^", 0, 0, "数据间隔符："};
inline constexpr KeyDef rowcount{"rule", "rowcount", ValueType::Integer, "1", 0, 0, "规则行数："};
// RuleList entries read through TaskDocument::text as stored, with no trimming, the same way as a
// String entry. Any finer splitting is left to the code that uses them.
inline constexpr KeyDef ruledata0{"rule", "ruledata0", ValueType::RuleList, "", 0, 0, "中文名称"};
inline constexpr KeyDef ruledata1{"rule", "ruledata1", ValueType::RuleList, "", 0, 0, "英文名称"};
inline constexpr KeyDef ruledata2{"rule", "ruledata2", ValueType::RuleList, "", 0, 0, "前标识符"};
inline constexpr KeyDef ruledata3{"rule", "ruledata3", ValueType::RuleList, "", 0, 0, "后标识符"};
inline constexpr KeyDef ruledata4{"rule", "ruledata4", ValueType::RuleList, "", 0, 0, "信息类型"};
inline constexpr KeyDef ruledata5{"rule", "ruledata5", ValueType::RuleList, "", 0, 0, "保留Html代码"};
inline constexpr KeyDef rulegetalldata{
    "rule", "rulegetalldata", ValueType::Boolean, "0", 0, 0, "提取数据页的全部数据作为一个数据列"};
inline constexpr KeyDef rulesaveurl{"rule", "rulesaveurl", ValueType::Boolean, "0", 0, 0, "保存对应的URL地址"};
inline constexpr KeyDef ruleloop{"rule", "ruleloop", ValueType::Boolean, "0", 0, 0, "本页提取多行同类数据"};
inline constexpr KeyDef rulehtml{"rule", "rulehtml", ValueType::Boolean, "0", 0, 0, "分析源文件"};
inline constexpr KeyDef ruleUseIE{"rule", "ruleUseIE", ValueType::Boolean, "1", 0, 0, "分析源数据"};
inline constexpr KeyDef ruleCase{"rule", "ruleCase", ValueType::Boolean, "0", 0, 0, "区分大小写"};
// Marker values are not trimmed by text. In a container file the text after "=" is kept exactly,
// so leading spaces survive. A plain file's value is trimmed by the lookup itself.
inline constexpr KeyDef ruleloopword{"rule", "ruleloopword", ValueType::Marker, "", 0, 0, "循环标识 ："};
inline constexpr KeyDef ruleloopFront{"rule", "ruleloopFront", ValueType::Marker, "", 0, 0, "开始于："};
inline constexpr KeyDef ruleloopHind{"rule", "ruleloopHind", ValueType::Marker, "", 0, 0, "结束于："};
inline constexpr KeyDef rulemid{"rule", "rulemid", ValueType::Boolean, "0", 0, 0, "从中间开始读取。标识符："};
inline constexpr KeyDef rulemidstr{"rule", "rulemidstr", ValueType::Trimmed, "", 0, 0, "从中间开始读取的标识符："};
inline constexpr KeyDef ruleAutoMid{"rule", "ruleAutoMid", ValueType::Boolean, "1", 0, 0, "自动截取字符串"};
inline constexpr KeyDef rulechinadata{"rule", "rulechinadata", ValueType::String, "", 0, 0, "中文名称"};
inline constexpr KeyDef ruleendata{"rule", "ruleendata", ValueType::String, "", 0, 0, "英文名称"};
inline constexpr KeyDef rulewordbegin{"rule", "rulewordbegin", ValueType::Marker, "", 0, 0, "前标识符"};
inline constexpr KeyDef rulewordend{"rule", "rulewordend", ValueType::Marker, "", 0, 0, "后标识符"};
// The section is spelled "SuperSet", but a header "[superset]" matches it all the same. When a
// missing key is added and the section is missing too, set appends a header spelled as the entry
// gives it.
inline constexpr KeyDef charType{"SuperSet", "charType", ValueType::Integer, "0", 0, 0, "网页编码："};
inline constexpr KeyDef autogetCharType{"SuperSet", "autogetCharType", ValueType::Boolean, "0", 0,
                                        0,          "自动获取编码方式"};
// A non-empty CommaList default: with no ClearChar line, list hands ":,：,“,*" to splitDelimited
// with ','.
inline constexpr KeyDef ClearChar{"SuperSet", "ClearChar", ValueType::CommaList,        ":,：,“,*",
                                  0,          0,           "采集的信息默认清除以下字符"};
inline constexpr KeyDef autogettime{"SuperSet", "autogettime", ValueType::Boolean, "1", 0, 0, "自动获得采集日期和时间"};
inline constexpr KeyDef getType{"SuperSet", "getType", ValueType::Boolean, "1", 0, 0, "完整采集"};
// The key "data1" also appears in [schedule] as schedule_data1. Lookups are made within a section,
// so the two entries read and write different lines.
inline constexpr KeyDef superset_data1{"SuperSet", "data1", ValueType::RuleList, "", 0, 0, "结果列："};
inline constexpr KeyDef superset_data2{"SuperSet", "data2", ValueType::CommaList, "", 0, 0, "对应："};
inline constexpr KeyDef data3{"SuperSet", "data3", ValueType::CommaList, "", 0, 0, "数据库表字段"};
inline constexpr KeyDef TableName{"SuperSet", "TableName", ValueType::String, "", 0, 0, "数据库表："};
inline constexpr KeyDef UrlCheck{
    "SuperSet", "UrlCheck", ValueType::Boolean, "1", 0, 0, "以信息来源地址URL作为唯一辨别依据"};
inline constexpr KeyDef useSect{"SuperSet", "useSect", ValueType::Boolean, "0", 0, 0, "保持原来段落"};
inline constexpr KeyDef getFrame{"SuperSet", "getFrame", ValueType::Boolean, "0", 0, 0, "获取网页框架数据"};
inline constexpr KeyDef frameKeyWord{"SuperSet", "frameKeyWord", ValueType::String, "", 0, 0, "框架地址关键字："};
inline constexpr KeyDef autoRedirect{"SuperSet", "autoRedirect", ValueType::Boolean, "1", 0, 0, "自适应网址自动转向"};
inline constexpr KeyDef autogetmainURL{"SuperSet", "autogetmainURL",        ValueType::Boolean, "1", 0,
                                       0,          "自动获得相对地址前缀："};
inline constexpr KeyDef getmainURL{"SuperSet", "getmainURL", ValueType::String, "", 0, 0, "相对地址前缀："};
// Integer with default 8000, and one of the few entries whose two numbers after the default are
// not zero.
inline constexpr KeyDef xzzf{"SuperSet", "xzzf", ValueType::Integer, "8000", 1, 999999999, "信息长度上限（字符）："};
inline constexpr KeyDef tpdzStyle{"SuperSet", "tpdzStyle", ValueType::Integer, "0", 0, 0, "图片地址显示："};
inline constexpr KeyDef urlScan{"SuperSet", "urlScan", ValueType::Boolean, "0", 0, 0, "采集网址Scan模式"};
// Pages loaded in a browser engine, their scripts run, and the built document cut; off by
// default because it is far slower than a plain request.
inline constexpr KeyDef useBrowser{
    "SuperSet", "useBrowser", ValueType::Boolean, "0", 0, 0, "用浏览器打开网页（执行网页脚本后再采集）"};
inline constexpr KeyDef browserWaitText{"SuperSet", "browserWaitText", ValueType::String, "", 0, 0, "等待出现文字："};
inline constexpr KeyDef filteritem{
    "SuperSet", "filteritem", ValueType::CommaList, "", 0, 0, "选中的采集项，在采集时会检查唯一性。"};
inline constexpr KeyDef Filter{"SuperSet", "Filter", ValueType::RuleList, "", 0, 0, "过滤条件："};
inline constexpr KeyDef infoCalUnion{"SuperSet", "infoCalUnion", ValueType::RuleList, "", 0, 0, "合并公式："};
inline constexpr KeyDef infoCalReplace{"SuperSet", "infoCalReplace", ValueType::RuleList, "", 0, 0, "替换公式："};
inline constexpr KeyDef autogetclass{"SuperSet", "autogetclass", ValueType::CommaList, "", 0, 0, "分类公式："};
// A String entry whose default is not empty: with no line, text returns "其他" rather than "".
inline constexpr KeyDef outClassdefaultName{"SuperSet", "outClassdefaultName", ValueType::String, "其他", 0,
                                            0,          "分类之外的默认为："};
inline constexpr KeyDef UseGetNews{
    "SuperSet", "UseGetNews", ValueType::Boolean, "0", 0, 0, "此任务规则用来采集新闻,论坛等文章类数据"};
inline constexpr KeyDef NewsToDir{"SuperSet", "NewsToDir", ValueType::String, "", 0, 0, "文章保存目录："};
// Integer with default 0, with a nonzero second number after the default, as in taskAutoSavePL and
// NOvalue.
inline constexpr KeyDef taskCol{"SuperSet", "taskCol", ValueType::Integer, "0", 0, 100, "文章命名字段："};
inline constexpr KeyDef newsPictureDir{"SuperSet", "newsPictureDir",      ValueType::Boolean, "1", 0,
                                       0,          "图片地址改为相对路径"};
inline constexpr KeyDef newsSaveContent{"SuperSet", "newsSaveContent", ValueType::Boolean, "1", 0, 0, "下载文章"};
inline constexpr KeyDef newsDownPhoto{"SuperSet", "newsDownPhoto",       ValueType::Boolean, "1", 0,
                                      0,          "下载图片,Flash等文件"};
inline constexpr KeyDef newsAutoRename{"SuperSet", "newsAutoRename", ValueType::Boolean, "0", 0, 0, "重名文件自动改名"};
inline constexpr KeyDef NewsTemplete{"SuperSet", "NewsTemplete", ValueType::String, "", 0, 0, "应用模板文件："};
inline constexpr KeyDef clearJavascript{"SuperSet", "clearJavascript", ValueType::Boolean, "1", 0, 0, "清除脚本代码"};
inline constexpr KeyDef newsAutoFileExt{"SuperSet", "newsAutoFileExt",       ValueType::Boolean, "0", 0,
                                        0,          "无扩展名的图片加扩展名"};
// With no line, text returns ".jpg" with its dot; a stored "newsFileExt=jpg" reads as written.
inline constexpr KeyDef newsFileExt{"SuperSet", "newsFileExt", ValueType::String, ".jpg", 0, 0, "扩展名："};
inline constexpr KeyDef autotask{"schedule", "autotask", ValueType::Boolean, "0", 0, 0, "参加自动运行"};
// autorunsystemAtStartup, just below, names the same key with default "0". A file lacking the key
// reads true through this entry and false through that one. setFlag(autorunsystem, true) on such a
// file writes nothing, because flag already returns the default; the start-up entry then still
// reads false.
inline constexpr KeyDef autorunsystem{"schedule", "autorunsystem", ValueType::Boolean, "1", 0, 0, "程序启动时运行"};
// The start-up scan of automatic runs reads this key with its own default.
inline constexpr KeyDef autorunsystemAtStartup{"schedule", "autorunsystem", ValueType::Boolean, "0", 0,
                                               0,          "程序启动时运行"};
inline constexpr KeyDef autorunAttime{"schedule", "autorunAttime", ValueType::Boolean, "0", 0, 0, "每天定时运行"};
// A String entry, so "10:00" comes back as text: integer(autorunTime) would fail to parse it and
// return 0.
inline constexpr KeyDef autorunTime{"schedule", "autorunTime", ValueType::String, "10:00", 0, 0, "运行时间："};
inline constexpr KeyDef autoruncount{
    "schedule", "autoruncount", ValueType::Integer, "0", 0, 0, "运行次数（0 为不重复）："};
inline constexpr KeyDef autorunPauseTime{"schedule", "autorunPauseTime",  ValueType::Integer, "1", 0,
                                         0,          "每次间隔（分钟）："};
inline constexpr KeyDef autoClear{
    "schedule", "autoClear", ValueType::Boolean, "0", 0, 0, "每采集          行自动保存入库,并清除历史数据"};
// Although it holds a count, this is a String entry: text returns "1000" unparsed, and setText
// compares texts, so "1000 " counts as a change.
inline constexpr KeyDef autoClearCount{"schedule", "autoClearCount", ValueType::String, "1000", 0, 0, "行数："};
inline constexpr KeyDef autorunTableName{"schedule", "autorunTableName", ValueType::String, "", 0, 0, "导入数据库表："};
// The three [schedule] keys data0, data1 and data2 are CommaLists. data1 and data2 share their key
// names with the [SuperSet] entries above but not the section.
inline constexpr KeyDef schedule_data0{"schedule", "data0", ValueType::CommaList, "", 0, 0, "不重复字段："};
inline constexpr KeyDef schedule_data1{"schedule", "data1", ValueType::CommaList, "", 0, 0, "结果列："};
inline constexpr KeyDef schedule_data2{"schedule", "data2", ValueType::CommaList, "", 0, 0, "表字段："};

// The built-in vocabulary of rule information types, used when the settings file holds none.
inline constexpr std::string_view kInfoTypes[] = {
    "", "E-mail类型", "URL类型", "多媒体类型", "IP地址", "附加类型", "常量", "文章类型", "关联地址类型", "运行次数",
};

// The headers (item 0) of the six rule columns ruledata0 ... ruledata5.
inline constexpr std::string_view kRuleColumnHeaders[] = {
    "中文名称", "英文名称", "前标识符", "后标识符", "信息类型", "保留Html代码",
};

// Every entry above, in table order.
std::span<const KeyDef* const> allKeys();

// `taskAutoSaveName` when the file holds none: the home folder's "AutoSaveData" folder
// plus the task name (GBK).
std::string defaultAutoSaveName(const std::string& home, std::string_view taskName);

} // namespace tarvimo::store::task
