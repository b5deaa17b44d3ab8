// Field post-processing of the extraction engine: the page replacement before extraction,
// the cleaning of each cut field, address completion, the row filter, the replace and
// union formulas and the automatic classification. All texts are GBK.
#pragma once

#include "engine/url_generation.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tarvimo::engine {

// The task's post-processing settings, as read from the task file.
struct PostSettings {
    char delimiter = '^';                  // the rule delimiter D
    std::vector<std::string> clearList;    // ClearChar items (a TAB item is added by the processor)
    std::vector<std::string> filter;       // Filter items (D-delimited list, split)
    int maxFieldLength = 8000;             // xzzf
    std::vector<std::string> replaceItems; // infoCalReplace items, item 0 is the "{替换公式}" header
    std::vector<std::string> unionItems;   // infoCalUnion items, item 0 is the "{合并公式}" header
    std::vector<std::string> classItems;   // autogetclass items, item 0 is the "{分类公式}" header
    std::string defaultClass;              // outClassdefaultName
    bool useSect = false;                  // keep paragraphs: "<p>" becomes CR LF
    bool getNews = false;                  // UseGetNews
    bool clearJavascript = true;
    bool ruleCase = false; // markers and words case-sensitive
};

// The information type of a rule column, read from its word once when a task loads so
// that nothing compares the words per field. Any other word (or none) is Plain.
enum class InfoType {
    Plain,
    Email,     // "E-mail类型": the value keeps only the address around its "@"
    Url,       // "URL类型": completed to an absolute address
    Media,     // "多媒体类型": completed like Url, downloaded
    IpAddress, // "IP地址"
    PageLevel, // "附加类型": one value per page in loop mode
    Constant,  // "常量": the begin marker is the value
    Article,   // "文章类型"
    Linked,    // "关联地址类型": a linked page fetched and read by later rules
    RunNumber, // "运行次数"
};

// The type of one information type word (GBK).
InfoType infoTypeOf(std::string_view gbkWord);
std::vector<InfoType> infoTypesOf(const std::vector<std::string>& gbkWords);

// The rule columns the processor needs, all index-aligned with the caption list:
// index 0 is the header ("序号" for captions), field k - 1 of a row belongs to caption k.
struct RuleColumns {
    std::vector<std::string> captions;       // rule captions, "序号" at 0
    std::vector<std::string> outputCaptions; // captions with the URL and time captions
    std::vector<std::string> types;          // information type words
    std::vector<InfoType> infoTypes;         // the same read once (infoTypesOf)
    std::vector<std::string> keepHtml;       // "是" keeps the field's HTML
};

// Removes every span from 'begin' to 'end' (see the algorithm in the .cpp); at most 2000
// rounds, so any input ends.
std::string RemoveSpans(std::string text, std::string_view begin, std::string_view end);

class FieldPostProcessor {
public:
    FieldPostProcessor() = default;
    FieldPostProcessor(PostSettings settings, RuleColumns columns);

    // Applies the "[源文件]=" items of the replace formulas to the whole page.
    std::string replaceInPage(std::string page) const;
    // Cleans a raw cut value of the rule at caption index 'ruleIndex'.
    std::string cleanField(std::size_t ruleIndex, std::string value) const;
    void cleanFieldInPlace(std::size_t ruleIndex, std::string& value) const;
    // Completes "URL类型"/"多媒体类型" values to absolute addresses with the page base address.
    static std::string completeByType(std::string value, std::string_view type, std::string_view pageBase);
    static std::string completeByInfoType(std::string value, InfoType type, std::string_view pageBase);
    // The same with the base of the page's links: a relative value is resolved against the
    // page as its links are (a value naming no page, "javascript:...", stays as it is); a
    // fixed base completes it as completeByType does.
    static std::string completeLink(std::string value, std::string_view type, const LinkBase& base);
    static std::string completeLinkByInfoType(std::string value, InfoType type, const LinkBase& base);
    // The row filter: field length limit, then the filter items.
    bool passesFilter(const std::vector<std::string>& fields) const;
    // Replace formulas, then union formulas, on one row's fields.
    void applyFormulas(std::vector<std::string>& fields) const;
    // The same on rows whose fields are joined with D (store::joinDelimited); a row the
    // formulas leave unchanged keeps its text.
    void applyFormulasToRows(std::vector<std::string>& rows) const;
    // Classification on one row's fields, and on D-joined rows.
    void classifyRow(std::vector<std::string>& fields) const;
    void classifyRows(std::vector<std::string>& rows) const;

    const PostSettings& settings() const { return settings_; }
    const RuleColumns& columns() const { return columns_; }

private:
    using RowStep = void (FieldPostProcessor::*)(std::vector<std::string>&) const;

    // The field a formula item writes, or npos; 'eq' receives the position of its "=".
    std::size_t formulaTarget(const std::string& item, std::size_t fieldCount, std::size_t& eq) const;
    void applyReplace(std::string_view item, std::vector<std::string>& fields) const;
    void applyUnion(std::string_view item, std::vector<std::string>& fields) const;
    void forEachRow(std::vector<std::string>& rows, RowStep step) const;

    // A filter item read once: the field it tests and how.
    struct FilterTest {
        enum Kind { NotEmpty, NotContaining, Containing };
        std::size_t caption = 0; // index >= 1 in the captions
        Kind kind = NotEmpty;
        std::vector<std::string> words;
    };
    // A clear-list item read once: a line end of its own or a text deleted from the field.
    struct ClearStep {
        enum Kind { Cr, CrLf, Text };
        Kind kind = Text;
        std::string text;
    };

    // Which cleaning steps a byte can take part in: a field holding none of a step's bytes
    // skips the step.
    // Clear steps past the first kOwnBits - 5 share kClearStart; the others have a bit of
    // their own, set by their first byte, so a step whose first byte is absent is skipped.
    enum ByteKind : unsigned { kWhite = 1, kAngle = 2, kClearStart = 4, kBlank = 8, kTab = 16, kFirstOwn = 32 };
    static constexpr unsigned kOwnBits = 32;
    unsigned kindsOf(std::string_view value) const;
    static unsigned clearBit(std::size_t step);

    PostSettings settings_;
    RuleColumns columns_;
    std::array<unsigned, 256> byteKinds_{};
    std::vector<char> keepHtml_; // per caption: "是"
    std::vector<ClearStep> clear_;
    std::vector<FilterTest> filter_;
};

} // namespace tarvimo::engine
