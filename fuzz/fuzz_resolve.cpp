// Link text from pages: character references decoded for the engine (GBK) and for the
// crawler (UTF-8), and relative references resolved against a page address. The input
// holds the base address, a zero byte, then the reference.
#include "base/char_refs.h"
#include "net/url_resolve.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool startsWithSchemeAndSlashes(std::string_view url)
{
    std::size_t i = 0;
    while (i < url.size() &&
           ((url[i] >= 'a' && url[i] <= 'z') || (url[i] >= 'A' && url[i] <= 'Z') ||
            (i > 0 && ((url[i] >= '0' && url[i] <= '9') || url[i] == '+' || url[i] == '-' || url[i] == '.'))))
        ++i;
    return i > 0 && url.substr(i).starts_with("://");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tarvimo;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = in.find('\0');
    const std::string_view base = in.substr(0, zero);
    const std::string_view ref = zero == std::string_view::npos ? std::string_view{} : in.substr(zero + 1);

    // The shortest reference is three bytes ("&#0"); nothing it decodes to takes more than
    // three bytes of UTF-8 (U+FFFD), nor more than four of GB18030.
    const std::string utf8 = text::decodeCharRefs(ref, text::RefOutput::Utf8);
    if (utf8.size() > ref.size())
        __builtin_trap();
    const std::string gbk = text::decodeCharRefs(ref, text::RefOutput::Gbk);
    if (gbk.size() * 3 > ref.size() * 4)
        __builtin_trap();
    // Text without "&" passes unchanged.
    if (ref.find('&') == std::string_view::npos && (utf8 != ref || gbk != ref))
        __builtin_trap();

    for (std::string_view r : {ref, std::string_view(gbk)}) {
        const auto url = net::resolveUrl(base, r);
        if (url && !startsWithSchemeAndSlashes(*url))
            __builtin_trap();
        // An absolute address resolves to one again, on any base.
        if (url && !net::resolveUrl("http://127.0.0.1/", *url))
            __builtin_trap();
        // The shortcut for plain relative paths gives what libcurl gives.
        if (url != net::detail::resolveWithCurl(base, r))
            __builtin_trap();
    }
    return 0;
}
