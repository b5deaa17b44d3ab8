// Which encoding a fetched page is in, decided the way a browser decides it: the
// response's Content-Type, then the page's own declaration near its start, then the bytes
// themselves. The program keeps text as GBK and converts only from UTF-8 and Big5, so the
// answer is one of those three (GB2312, GBK and GB18030 pages are all GBK here).
// Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvimo::net {

enum class PageCharset { Unknown, Gbk, Utf8, Big5 };

// A page declares its charset this far into its bytes or not at all: browsers read the
// first 1024; pages with long heads of scripts put it later.
inline constexpr std::size_t kDeclarationWindow = 4096;
// Undeclared pages are judged by at most this many bytes.
inline constexpr std::size_t kSniffBytes = 256 * 1024;

// An encoding label as browsers read it ("gb2312", "x-gbk", "utf8", "big5-hkscs", letter
// case and surrounding blanks ignored); Unknown for any encoding outside the three.
PageCharset charsetFromLabel(std::string_view label);

// The charset parameter of a Content-Type header value ("text/html; charset=utf-8").
PageCharset charsetFromContentType(std::string_view headerValue);

// What the page says about itself: a UTF-8 byte-order mark, the XML declaration's
// encoding, or a <meta charset> / <meta http-equiv="Content-Type" content="...;
// charset=..."> tag in its head (comments skipped, the search ends at <body>).
PageCharset declaredCharset(std::string_view page);

// The bytes alone: Unknown for pure ASCII, Utf8 for well-formed multi-byte UTF-8, else what
// uchardet recognises as GBK/GB18030 or Big5 (Unknown when it recognises neither).
PageCharset sniffCharset(std::string_view page);

// The whole decision, in order: the header, the page's declaration, the literal
// "charset=utf-8" anywhere in the page, the bytes, "big5" anywhere in the page. A header or
// declaration the bytes plainly contradict (UTF-8 claimed for text that is mostly not
// UTF-8, or GBK/Big5 claimed for clean multi-byte UTF-8) is passed over. A page with
// non-ASCII bytes that nothing places is Gbk; Unknown is left only for pages of ASCII
// bytes with no usable declaration, which read the same in every encoding.
PageCharset detectCharset(std::string_view contentType, std::string_view page);

} // namespace tarvimo::net
