// Text conversions of the zlt tool: UTF-8 from files and the command line to the engine's
// UTF-16 and back, and JSON string literals of engine texts.
//
// The engine's texts are plain sequences of 16-bit units and may hold lone surrogates; a
// conversion to UTF-8 writes U+FFFD for them, while a JSON literal keeps them exactly as
// \uXXXX escapes, so a transcript loses nothing.
#pragma once

#include <string>
#include <string_view>

namespace zlttool {

// Invalid or truncated UTF-8 sequences become U+FFFD; characters beyond the BMP become
// surrogate pairs.
std::u16string utf8ToUtf16(std::string_view s);
// Surrogate pairs become one character; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view s);
// Appends one character (at most U+10FFFF), as a surrogate pair beyond the BMP.
void appendUtf16(std::u16string& out, char32_t c);
// A null pointer reads as the empty text.
inline std::u16string_view viewOf(const char16_t* s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

// Appends a JSON string literal, quotes included: " \ and control characters escaped,
// valid surrogate pairs written as UTF-8, lone surrogates as \uXXXX.
void appendJsonString(std::string& out, std::u16string_view s);
// The same, or the literal null for a null pointer.
void appendJsonText(std::string& out, const char16_t* s);
void appendJsonUtf8(std::string& out, std::string_view utf8);

}  // namespace zlttool
