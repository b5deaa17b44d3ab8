/*
 * Saves the pictures and text of article fields and the files named by media fields of a finished
 * row, rewriting the row in place. TnewsMediaDown reads the task's news options once at
 * construction and decides whether there is article or media work at all; downloadArticles and
 * downloadMedia then take each qualifying field in turn. Both fetch over the fetcher's own
 * connection, choose a name with TargetFile, and write through saveDownload. Numbered names are
 * reserved by creating the file exclusively, which is how fetchers sharing a folder avoid picking
 * the same name.
 */
#include "engine/news_media_down.h"

#include "base/files.h"
#include "base/home.h"
#include "base/text.h"
#include "engine/page_text.h"
#include "engine/url_generation.h"
#include "net/http_client.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimo::engine {

namespace {

constexpr std::size_t npos = std::string::npos;

const std::string& articleType()
{
    static const std::string t = text::utf8ToGbk("文章类型");
    return t;
}

const std::string& mediaWord()
{
    static const std::string t = text::utf8ToGbk("多媒体");
    return t;
}

// Index 0 holds the header item, so the search starts at 1; 'whole' asks for an exact match
// instead of a substring.
bool anyTypeHolds(const std::vector<std::string>& types, const std::string& word, bool whole)
{
    for (std::size_t i = 1; i < types.size(); ++i)
        if (whole ? types[i] == word : types[i].find(word) != npos)
            return true;
    return false;
}

// The number of characters of GBK text.
std::size_t charCount(std::string_view s)
{
    std::size_t n = 0;
    // Steps by text::charLen, so a two-byte GBK character counts once: "ab" plus one Chinese
    // character gives 3.
    for (std::size_t i = 0; i < s.size(); i += text::charLen(s, i))
        ++n;
    return n;
}

// A UTF-8 name cut to at most 'limit' bytes, keeping a short extension and whole characters.
std::string shortened(std::string name, std::size_t limit)
{
    if (name.size() <= limit)
        return name;
    std::string ext;
    // Only an extension of at most 16 bytes (dot included) is kept, and not one at position 0. For
    // example, a 250-byte name ending in ".jpg" with a limit of 200 keeps 196 bytes plus ".jpg".
    if (const std::size_t dot = name.rfind('.'); dot != npos && dot > 0 && name.size() - dot <= 16)
        ext = name.substr(dot);
    std::size_t keep = limit - ext.size();
    // Backs off while name[keep] is a UTF-8 continuation byte (10xxxxxx), so the cut lands on the
    // start of a character.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep; // never cut inside a UTF-8 character
    return name.substr(0, keep) + ext;
}

bool hasExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    // A trailing dot or a leading dot alone does not count as an extension: "a." and ".htm" both
    // return false.
    return dot != npos && dot > 0 && dot + 1 < name.size();
}

// A name that would not name a file of its own in the folder.
bool unusableName(std::string_view name)
{
    return name.find_first_not_of('.') == npos; // empty, ".", "..", ...
}

// Claims 'path' by creating it empty; false when it exists already or cannot be made.
bool claim(const std::string& path, bool& taken)
{
    // O_EXCL makes the check and the creation one atomic step, so only one of two concurrent
    // callers can succeed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // 'taken' is set only when the file already exists. Any other failure leaves it false, which
    // ends the numbering loop in freePath.
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// folder/name; with 'numbered', the first of name, (1)name, (2)name, ... that is free, claimed
// on disk so that two fetchers saving at once never pick the same one. Empty when none is free.
std::string freePath(const std::string& folder, const std::string& name, bool numbered)
{
    const std::string first = files::joinPath(folder, name);
    if (!numbered)
        return first;
    bool taken = false;
    if (claim(first, taken))
        return first;
    // The loop runs only while the previous name was taken. A failure for another reason, or
    // running past kMaxNumber, returns empty.
    for (int n = 1; taken && n <= kMaxNumber; ++n) {
        const std::string path = files::joinPath(folder, "(" + std::to_string(n) + ")" + name);
        if (claim(path, taken))
            return path;
    }
    return {};
}

// Replaces every attribute value that is 'from' as a whole (letter case ignored): quoted,
// blanks inside the quotes allowed, or unquoted after "=" up to a blank or ">". A reference
// that another one begins with ("/photo" of "/photo/2.png") or ends with ("a.jpg" of
// "/p/a.jpg") is a different picture and stays as it is.
void replaceReference(std::string& text, std::string_view from, std::string_view to)
{
    // With an empty 'from', findNoCase would match at every position, so the function does
    // nothing.
    if (from.empty())
        return;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::string out;
    bool changed = false;
    std::size_t pos = 0, at;
    while ((at = text::findNoCase(text, from, pos)) != npos) {
        std::size_t before = at, after = at + from.size();
        while (before > 0 && blank(text[before - 1]))
            --before;
        // The character before the match, with blanks skipped, decides the form. A quote needs the
        // same quote after the match (blanks allowed). For example, in src="a.jpg" the reference
        // a.jpg is whole, but in "/p/a.jpg" the opener is '/' and nothing is replaced.
        const char opener = before > 0 ? text[before - 1] : '\0';
        bool whole = false;
        if (opener == '"' || opener == '\'') {
            std::size_t close = after;
            while (close < text.size() && blank(text[close]))
                ++close;
            whole = close < text.size() && text[close] == opener;
        } else if (opener == '=' && before == at) {
            whole = after == text.size() || blank(text[after]) || text[after] == '>';
        }
        out.append(text, pos, at - pos);
        if (whole) {
            out.append(to);
            changed = true;
        } else {
            out.append(text, at, from.size());
        }
        pos = after;
    }
    // Untouched text is left as it is, without copying 'out' back.
    if (!changed)
        return;
    out.append(text, pos, npos);
    text = std::move(out);
}

// The scheme of an address ("http", "data", ...), empty when it has none.
std::string_view schemeOf(std::string_view address)
{
    // Only letters, digits, "+", "-" and "." may come before the ":". So "img/a.png" has no
    // scheme, because "/" comes first, while "data:image/png" gives "data".
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        if (c == ':')
            return i > 0 ? address.substr(0, i) : std::string_view{};
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return {};
}

} // namespace

std::string SafeFileName(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    // Walks by whole characters so that the second byte of a two-byte GBK character, which can
    // equal "\" or "|", is never replaced.
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = text::charLen(s, i);
        const auto c = static_cast<unsigned char>(s[i]);
        if (n == 1 && (c < 0x20 || c == 0x7F || std::string_view("\\/:*|\"?<>").find(static_cast<char>(c)) != npos))
            out += '-';
        else
            out.append(s, i, n);
        i += n;
    }
    return out;
}

std::vector<PictureRef> CollectImages(std::string_view t, std::string_view base, bool fixedBase)
{
    std::vector<PictureRef> found;
    // A cheap pre-check: without both words anywhere there is no tag to scan.
    if (text::findNoCase(t, "src=") == npos || text::findNoCase(t, "img") == npos)
        return found;
    std::size_t pos = 0;
    // The round limit bounds the scan on pathological input. Each round handles one "<img".
    for (int round = 0; round < 9999; ++round) {
        const std::size_t tag = text::findNoCase(t, "<img", pos);
        if (tag == npos)
            break;
        pos = tag + 4;
        // Only the tag's own source: a "src=" past its ">" belongs to a script or frame.
        const std::size_t tagEnd = text::findChar(t, ">", pos);
        const std::size_t src = text::findNoCase(t, "src=", pos);
        if (src == npos)
            break;
        // The tag's own ">" comes before the next "src=", so this tag has no source. The scan goes
        // on from just after "<img".
        if (tagEnd != npos && src > tagEnd)
            continue;
        std::size_t from = src + 4, to;
        if (from < t.size() && (t[from] == '"' || t[from] == '\'')) {
            to = t.find(t[from], from + 1);
            ++from;
            if (to == npos)
                to = t.size();
        } else {
            to = t.find_first_of(" >", from);
            if (to == npos)
                to = t.size();
        }
        // The next search resumes past the value, but never moves backwards or past the end.
        pos = std::max(pos, std::min(to + 1, t.size()));
        std::string value;
        // Quotes, blanks and ">" are dropped from inside the value, so the reference is compared
        // without them.
        for (char c : t.substr(from, to - from))
            if (c != ' ' && c != '"' && c != '\'' && c != '>')
                value += c;
        value = text::trim(value);
        if (value.empty())
            continue;
        std::string address;
        const std::string_view scheme = schemeOf(value);
        if (text::equalsNoCase(scheme, "http") || text::equalsNoCase(scheme, "https")) {
            address = value;
        } else if (!scheme.empty()) {
            continue; // data:, javascript:, file: ... nothing to fetch
        } else if (!fixedBase) {
            // If the link cannot be resolved against the page, the picture is skipped.
            auto url = resolvePageLink(base, value);
            if (!url)
                continue;
            address = std::move(*url);
        } else if (value.starts_with("//")) {
            const std::string_view b = text::trimView(base);
            address = std::string(text::startsWithNoCase(b, "https:") ? "https:" : "http:") + value;
        } else {
            address = std::string(base) + (value.front() == '/' ? value.substr(1) : value);
        }
        bool seen = false;
        // A linear search over earlier finds keeps only the first occurrence of each address, in
        // document order.
        for (const auto& p : found)
            seen = seen || p.address == address;
        if (!seen)
            found.push_back({std::move(address), std::move(value)});
    }
    return found;
}

std::string TargetFile(std::string_view address, const std::string& folder, bool numbered,
                       std::string_view extensionIfNone)
{
    if (address.empty())
        return {};
    std::string name; // GBK
    bool alwaysNumbered = false;
    if (const std::size_t slash = address.rfind('/'); slash != npos) {
        // SafeFileName keeps the last path segment within the folder, because every "/" and "\"
        // becomes "-".
        name = SafeFileName(address.substr(slash + 1));
        if (const std::size_t dot = name.find('.'); dot != npos) {
            const std::string_view rest = std::string_view(name).substr(dot + 1);
            if (rest.find('.') != npos && charCount(rest) > 4)
                name = "index.htm"; // a host name, not a file
        }
    }
    if (name.empty() || unusableName(name)) {
        name = "index.htm";
        alwaysNumbered = true;
    } else if (!extensionIfNone.empty() && !hasExtension(name)) {
        std::string ext = SafeFileName(extensionIfNone);
        // A given extension with or without its leading dot works the same way: "htm" and ".htm"
        // both append ".htm".
        name += (ext.front() == '.' ? "" : ".") + ext;
    }
    // The name is converted to UTF-8 before shortening, because the byte limit applies to the file
    // system's encoding.
    return freePath(folder, shortened(text::gbkToUtf8(name), kMaxFileNameBytes), numbered || alwaysNumbered);
}

bool saveDownload(const std::string& path, std::string_view bytes)
{
    try {
        files::writeAtomic(path, bytes);
        return true;
    } catch (const files::FileError&) {
        // An empty file left here would be a claim nobody fills.
        struct stat st {};
        // Only an empty file is removed, so an existing file with content that was meant to be
        // overwritten stays.
        if (::stat(path.c_str(), &st) == 0 && st.st_size == 0)
            files::removeFile(path);
        return false;
    }
}

std::string articleFileText(std::string_view in)
{
    std::string s;
    s.reserve(in.size() + in.size() / 32 + 80);
    // A bare LF becomes CR LF, and an existing CR LF is left unchanged. The reserve allows for
    // about one added CR per 32 bytes plus the inserted meta tag.
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r'))
            s += '\r';
        s += in[i];
    }
    bool declared = false;
    for (std::size_t meta = text::findNoCase(s, "<meta"); meta != npos; meta = text::findNoCase(s, "<meta", meta + 5)) {
        const std::size_t end = text::findChar(s, ">", meta);
        const std::size_t cs = text::findNoCase(s, "charset=", meta);
        // A "charset=" found after this tag's ">" belongs to later text and is ignored for this
        // tag.
        if (cs == npos || (end != npos && cs > end))
            continue;
        declared = true;
        std::size_t from = cs + 8;
        if (from < s.size() && (s[from] == '"' || s[from] == '\''))
            ++from;
        std::size_t to = from;
        while (to < s.size() && (std::isalnum(static_cast<unsigned char>(s[to])) || s[to] == '-' || s[to] == '_'))
            ++to;
        const std::string value = text::toLower(std::string_view(s).substr(from, to - from));
        // Any charset outside the GB family is rewritten to "gbk". The replacement may change the
        // text's length, and the search goes on from just past this "<meta".
        if (value != "gbk" && value != "gb2312" && value != "gb18030")
            s.replace(from, to - from, "gbk");
    }
    if (!declared) {
        static constexpr std::string_view kMeta =
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">";
        std::size_t at = 0;
        if (const std::size_t head = text::findNoCase(s, "<head"); head != npos)
            if (const std::size_t close = text::findChar(s, ">", head); close != npos)
                at = close + 1;
        // Without a "<head" tag, the declaration goes at the very start, followed by its own line
        // break.
        s.insert(at, std::string(kMeta) + (at == 0 ? "\r\n" : ""));
    }
    return s;
}

// ---- TnewsMediaDown -------------------------------------------------------------------------

TnewsMediaDown::TnewsMediaDown(TaskPtr task, const Environment& env, std::function<void(const std::string&)> status,
                               std::function<bool()> stopped)
    : task_(std::move(task)), env_(env), status_(std::move(status)), stopped_(std::move(stopped))
{
    if (!task_)
        return;
    const NewsOptions& n = task_->config.news;
    const auto& types = task_->rules.columns.types;
    // Articles need the option turned on, a non-blank target folder and a type equal to the
    // article word. Media only needs a type that contains the media word.
    articles_ = task_->config.useGetNews && !text::trimView(n.toDir).empty() &&
                anyTypeHolds(types, articleType(), true);
    media_ = anyTypeHolds(types, mediaWord(), false);
    if (!text::trimView(n.toDir).empty())
        articleFolder_ = env_.nativePath(n.toDir);
    // Media without a task folder go to "Down" under the program's home.
    mediaFolder_ = articleFolder_.empty() ? files::joinPath(env_.home, "Down") : articleFolder_;
    // Read once per fetcher: a template that cannot be read gives the bare articles.
    std::string bytes;
    if (!text::trimView(n.templateFile).empty() && files::tryReadAll(env_.nativePath(n.templateFile), bytes))
        template_ = text::fileTextToGbk(bytes);
}

std::string TnewsMediaDown::defaultExtension() const
{
    const NewsOptions& n = task_->config.news;
    return n.autoFileExt ? text::trim(n.fileExt) : std::string();
}

bool TnewsMediaDown::fetch(const std::string& address, net::HttpClient& connection, std::string& body)
{
    net::HttpResult r = connection.get(address);
    // Disconnecting on failure means a half-read response cannot leak into the next picture's
    // request.
    if (!r.success()) {
        // Whatever the server was doing, the next request starts on a clean connection.
        connection.disconnectSocket();
        return false;
    }
    body = std::move(r.body);
    return true;
}

std::string TnewsMediaDown::articleContent(const std::vector<std::string>& captions, const Row& row,
                                           const std::string& field) const
{
    // Without a template the article is the field alone.
    if (template_.empty())
        return field;
    // One pass over the template: a value that itself holds "[caption]" is not filled again.
    std::string out;
    out.reserve(template_.size() + field.size());
    std::size_t pos = 0;
    while (pos < template_.size()) {
        const std::size_t open = text::findChar(template_, "[", pos);
        if (open == npos)
            break;
        out.append(template_, pos, open - pos);
        bool filled = false;
        // The first non-empty caption (index 1 up) that matches the bracketed word, ignoring case,
        // wins. Its row value is row[c - 1]. For example, the template "<h1>[Title]</h1>" with the
        // caption "title" and row value "News" gives "<h1>News</h1>". Because 'field' is a row
        // element, a caption can pull in the already rewritten article.
        for (std::size_t c = 1; c < captions.size() && !filled; ++c) {
            const std::string& cap = captions[c];
            if (cap.empty())
                continue;
            const std::size_t close = open + 1 + cap.size();
            if (close < template_.size() && template_[close] == ']' &&
                text::equalsNoCase(std::string_view(template_).substr(open + 1, cap.size()), cap)) {
                out += c - 1 < row.size() ? row[c - 1] : std::string();
                pos = close + 1;
                filled = true;
            }
        }
        // A "[" that matches no caption is copied as it is, and the scan resumes right after it.
        if (!filled) {
            out += '[';
            pos = open + 1;
        }
    }
    out.append(template_, std::min(pos, template_.size()), npos);
    return out;
}

std::string TnewsMediaDown::articlePath(const std::string& pageAddress, const Row& row) const
{
    const NewsOptions& n = task_->config.news;
    int col = task_->config.taskCol;
    // Rules count without the header item at index 0; a taskCol beyond them falls back to the
    // page's own name.
    const int rules = static_cast<int>(task_->rules.columns.captions.size()) - 1;
    if (col > rules)
        col = 0;
    if (col > 0 && static_cast<std::size_t>(col - 1) < row.size()) {
        const std::string name = SafeFileName(text::trim(row[col - 1]));
        // A blank or dotted value names no file: the page's own name is taken instead.
        // Two articles of one title are numbered like pictures, not overwritten.
        if (!unusableName(name))
            return freePath(articleFolder_, shortened(text::gbkToUtf8(name), kMaxFileNameBytes - 4) + ".htm",
                            n.autoRename);
    }
    return TargetFile(pageAddress, articleFolder_, n.autoRename, ".htm");
}

void TnewsMediaDown::downloadArticles(const std::vector<std::string>& captions, const std::vector<std::string>& types,
                                      const std::string& pageAddress, net::HttpClient& connection, Row& row)
{
    if (!articles_ || row.empty())
        return;
    const NewsOptions& n = task_->config.news;
    const std::string imageFolder = files::joinPath(articleFolder_, "image");
    // If the image folder cannot be made, the whole row is skipped, including article text that
    // needs no pictures.
    if (!files::makeDirs(imageFolder))
        return;
    const TaskConfig& c = task_->config;
    // Without a page base the fixed base is used, and CollectImages is told so.
    const LinkBase base = linkBaseOf(pageAddress, c.autogetmainURL, c.getmainURL);
    for (std::size_t k = 0; k < row.size() && k + 1 < types.size(); ++k) {
        if (types[k + 1] != articleType())
            continue;
        std::string& field = row[k];
        if (n.downPhoto) {
            for (const PictureRef& pic :
                 CollectImages(field, base.page.empty() ? base.fixed : base.page, base.page.empty())) {
                if (isStopped())
                    return;
                std::string body;
                if (!fetch(pic.address, connection, body))
                    continue;
                const std::string target = TargetFile(pic.address, imageFolder, n.autoRename, defaultExtension());
                if (target.empty() || !saveDownload(target, body))
                    continue;
                // Whole references only, as written and as the spelled-out address: a part
                // of one is another picture's reference.
                const std::string name = text::utf8ToGbk(files::baseName(target));
                // With pictureDir the reference is relative ("image/name"), which works because
                // the article file is saved in the folder that holds "image". Otherwise it is the
                // full path in GBK.
                const std::string local = n.pictureDir ? "image/" + name : text::utf8ToGbk(target);
                replaceReference(field, pic.reference, local);
                // The spelled-out address is replaced as well only when it differs from the
                // reference as written, because a relative reference and its absolute form can
                // both appear.
                if (!text::equalsNoCase(pic.reference, pic.address))
                    replaceReference(field, pic.address, local);
            }
        }
        // Pictures are still saved and rewritten into the row when saveContent is off; only the
        // ".htm" file is skipped.
        if (!n.saveContent)
            continue;
        const std::string content = articleContent(captions, row, field);
        // Content that is blank after trimming produces no file.
        if (text::trimView(content).empty())
            continue; // nothing to read: no file
        const std::string path = articlePath(pageAddress, row);
        if (path.empty() || !saveDownload(path, articleFileText(content)))
            continue;
        if (status_)
            status_(std::string(kSavedToFolder) + articleFolder_);
    }
}

void TnewsMediaDown::downloadMedia(const std::vector<std::string>& types, Row& row, net::HttpClient& connection)
{
    if (!media_ || row.empty())
        return;
    if (!files::makeDirs(mediaFolder_))
        return;
    const NewsOptions& n = task_->config.news;
    // Type i describes row field i - 1. The bound on both vectors stops at the shorter one.
    for (std::size_t i = 1; i < types.size() && i - 1 < row.size(); ++i) {
        if (types[i].find(mediaWord()) == npos || !hasWebScheme(row[i - 1]))
            continue;
        if (isStopped())
            return;
        const std::string address = text::trim(row[i - 1]);
        std::string body;
        if (!fetch(address, connection, body))
            continue;
        const std::string target = TargetFile(address, mediaFolder_, n.autoRename, defaultExtension());
        if (target.empty() || !saveDownload(target, body))
            continue;
        const std::string local = text::utf8ToGbk(target);
        const bool isLocal = home::isLocalPath(local);
        // The display style is read as a number. Any value outside the named forms falls to the
        // default, which shows the address followed by the local path in brackets.
        switch (static_cast<MediaDisplay>(n.displayStyle)) {
        case MediaDisplay::AddressOnly:
            break;
        case MediaDisplay::PathOnly:
            // When home::isLocalPath rejects the saved path, the field is emptied, not left with
            // the address.
            row[i - 1] = isLocal ? local : std::string();
            break;
        case MediaDisplay::FileNameOnly:
            row[i - 1] = isLocal ? text::utf8ToGbk(files::baseName(target)) : std::string();
            break;
        default:
            row[i - 1] = address + "(" + local + ")";
            break;
        }
        if (status_)
            status_(std::string(kSavedToFolder) + mediaFolder_);
    }
}

} // namespace tarvimo::engine
