// Page values: building page strings from player texts and the script's conversions of a
// value to a number, a truth value and a text. Nothing here throws: text that is not valid
// UTF-8 is repaired, and a value that does not convert gives 0, false or the empty text.
#include "pagevalue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr std::string_view replacementChar = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF are not valid).
size_t validSequenceLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

bool isScriptSpace(std::string_view text, size_t at, size_t& length) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        length = 1;
        return true;
    }
    // U+00A0 and U+FEFF, the two non-ASCII spaces a page text is likely to hold.
    if (text.substr(at, 2) == "\xC2\xA0") { length = 2; return true; }
    if (text.substr(at, 3) == "\xEF\xBB\xBF") { length = 3; return true; }
    return false;
}

std::string_view trimScriptSpace(std::string_view text) {
    size_t length = 0;
    while (!text.empty() && isScriptSpace(text, 0, length)) text.remove_prefix(length);
    while (!text.empty()) {
        bool trimmed = false;
        for (size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            if (isScriptSpace(text, text.size() - n, length) && length == n) {
                text.remove_suffix(n);
                trimmed = true;
                break;
            }
        }
        if (!trimmed) break;
    }
    return text;
}

bool allDigits(std::string_view text, int base) {
    if (text.empty()) return false;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
        if (digit < 0 || digit >= base) return false;
    }
    return true;
}

// Roughly the decimal exponent of a valid, unsigned decimal literal: positive for a
// large number, zero or negative for a small one. Used only to tell overflow from underflow.
long decimalMagnitude(std::string_view text) {
    const size_t ePos = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, ePos);
    long exponent = 0;
    if (ePos != std::string_view::npos) {
        std::string_view digits = text.substr(ePos + 1);
        bool negative = false;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        for (char c : digits) {
            exponent = std::min(exponent * 10 + (c - '0'), 1000000L);
        }
        if (negative) exponent = -exponent;
    }
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t firstNonZero = mantissa.find_first_not_of("0.");
    if (firstNonZero == std::string_view::npos) return -1;  // the number is zero
    const long position = firstNonZero < point ? static_cast<long>(point - firstNonZero)
                                               : -static_cast<long>(firstNonZero - point - 1);
    return exponent + position;
}

// The script's reading of a text as a number: empty (or only spaces) is 0, a decimal
// literal with an optional sign, "Infinity", or a 0x / 0o / 0b literal without sign;
// anything else is NaN.
double textToScriptNumber(std::string_view text) {
    text = trimScriptSpace(text);
    if (text.empty()) return 0.0;
    if (text.size() > 2 && text[0] == '0') {
        const char kind = static_cast<char>(text[1] | 0x20);
        const int base = kind == 'x' ? 16 : kind == 'o' ? 8 : kind == 'b' ? 2 : 0;
        if (base != 0) {
            const std::string_view digits = text.substr(2);
            if (!allDigits(digits, base)) return NAN;
            double value = 0;
            for (char c : digits) {
                const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
                value = value * base + digit;
            }
            return value;
        }
    }
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text == "Infinity") return negative ? -INFINITY : INFINITY;
    // Check the decimal grammar ourselves: from_chars would also take "inf", "nan" and
    // hexadecimal forms that the script does not.
    size_t i = 0, intDigits = 0, fracDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') { ++i; ++intDigits; }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') { ++i; ++fracDigits; }
    }
    if (intDigits + fracDigits == 0) return NAN;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') { ++i; ++expDigits; }
        if (expDigits == 0) return NAN;
    }
    if (i != text.size()) return NAN;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero.
        value = decimalMagnitude(text) > 0 ? INFINITY : 0.0;
    } else if (error != std::errc() || end != text.data() + text.size()) {
        return NAN;
    }
    return negative ? -value : value;
}

// The script's conversion of a number to a 32-bit integer: truncated toward zero and taken
// modulo 2^32; NaN and the infinities give 0.
int32_t numberToInt32(double value) {
    if (!std::isfinite(value)) return 0;
    double truncated = std::trunc(value);
    double modulo = std::fmod(truncated, 4294967296.0);
    if (modulo < 0) modulo += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(modulo));
}

// The script's text of a number: integers without a fraction, the shortest digits that
// read back to the same number, and the exponent form outside 1e-7 .. 1e21.
std::string numberToScriptText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    if (value == 0) return "0";
    std::string sign = value < 0 ? "-" : "";
    value = std::fabs(value);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    // text is "d[.ddd]e[+-]xx": the digits and the decimal exponent of the first digit.
    const size_t ePos = text.find('e');
    std::string digits;
    for (size_t i = 0; i < ePos; ++i) {
        if (text[i] != '.') digits += text[i];
    }
    const int exponent = std::stoi(text.substr(ePos + 1));
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // position of the decimal point after the first n digits
    if (k <= n && n <= 21) return sign + digits + std::string(n - k, '0');
    if (0 < n && n <= 21) return sign + digits.substr(0, n) + "." + digits.substr(n);
    if (-6 < n && n <= 0) return sign + "0." + std::string(-n, '0') + digits;
    std::string mantissa = digits.substr(0, 1);
    if (k > 1) mantissa += "." + digits.substr(1);
    const int e = n - 1;
    return sign + mantissa + "e" + (e < 0 ? "-" : "+") + std::to_string(std::abs(e));
}

double valueToNumber(const PageValue& value) {
    switch (value.type()) {
    case PageValue::value_t::number_integer:
        return static_cast<double>(value.get<int64_t>());
    case PageValue::value_t::number_unsigned:
        return static_cast<double>(value.get<uint64_t>());
    case PageValue::value_t::number_float:
        return value.get<double>();
    case PageValue::value_t::boolean:
        return value.get<bool>() ? 1.0 : 0.0;
    case PageValue::value_t::string:
        return textToScriptNumber(value.get_ref<const std::string&>());
    default:
        return NAN;
    }
}

}  // namespace

PageValue pageString(std::string_view utf8) {
    std::string repaired;
    repaired.reserve(utf8.size());
    while (!utf8.empty()) {
        const size_t length = validSequenceLength(utf8);
        if (length == 0) {
            repaired += replacementChar;
            utf8.remove_prefix(1);
        } else {
            repaired.append(utf8.substr(0, length));
            utf8.remove_prefix(length);
        }
    }
    return PageValue(std::move(repaired));
}

int32_t pageToInteger(const PageValue& value) {
    if (value.is_number_integer()) {
        // Exact for every 64-bit value, without a detour through double.
        return static_cast<int32_t>(static_cast<uint32_t>(value.get<uint64_t>()));
    }
    return numberToInt32(valueToNumber(value));
}

bool pageToBoolean(const PageValue& value) {
    switch (value.type()) {
    case PageValue::value_t::boolean:
        return value.get<bool>();
    case PageValue::value_t::number_integer:
    case PageValue::value_t::number_unsigned:
        return value.get<int64_t>() != 0;
    case PageValue::value_t::number_float: {
        const double number = value.get<double>();
        return number != 0 && !std::isnan(number);
    }
    case PageValue::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case PageValue::value_t::object:
    case PageValue::value_t::array:
    case PageValue::value_t::binary:
        return true;
    default:
        return false;  // null stands for undefined
    }
}

std::string engineTextFromPage(std::string text) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + replacement.size()))
        text.replace(at, 1, replacement);
    return text;
}

std::string pageToString(const PageValue& value) {
    switch (value.type()) {
    case PageValue::value_t::string:
        return value.get<std::string>();
    case PageValue::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case PageValue::value_t::number_integer:
        return std::to_string(value.get<int64_t>());
    case PageValue::value_t::number_unsigned:
        return std::to_string(value.get<uint64_t>());
    case PageValue::value_t::number_float:
        return numberToScriptText(value.get<double>());
    case PageValue::value_t::array: {
        // As the script joins an array: elements by commas, null elements empty.
        std::string text;
        bool first = true;
        for (const PageValue& element : value) {
            if (!first) text += ',';
            first = false;
            text += pageToString(element);
        }
        return text;
    }
    case PageValue::value_t::object:
        return "[object Object]";
    default:
        return {};  // null stands for undefined
    }
}
