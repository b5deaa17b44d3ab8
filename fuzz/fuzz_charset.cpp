// Charset detection over whatever a server sends: the first line is taken as the
// Content-Type header, the rest as the page.
#include "net/charset.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tarvimo::net;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t eol = bytes.find('\n');
    const std::string_view header = eol == std::string_view::npos ? std::string_view{} : bytes.substr(0, eol);
    const std::string_view page = eol == std::string_view::npos ? bytes : bytes.substr(eol + 1);
    declaredCharset(page);
    const PageCharset detected = detectCharset(header, page);
    sniffCharset(page);
    // A page with any byte outside ASCII always gets an answer.
    bool ascii = true;
    for (char c : page)
        ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
    if (!ascii && detected == PageCharset::Unknown)
        __builtin_trap();
    return 0;
}
