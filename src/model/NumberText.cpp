#include "model/NumberText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "model/Errors.h"

namespace attainex {
namespace {

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

[[noreturn]] void Refuse(std::string_view what, std::string_view text, std::string_view why) {
    std::string message(what);
    message += ": ";
    message += Quoted(text);
    message += " ";
    message += why;
    throw ConversionError(message);
}

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string Quoted(std::string_view text) {
    constexpr std::size_t Longest = 40;
    std::string out = "\"";
    if (text.size() <= Longest) {
        out += text;
    } else {
        out += text.substr(0, Longest);
        out += "...";
    }
    out += "\"";
    return out;
}

std::int64_t ParseInt64(std::string_view text, std::string_view what) {
    const std::string_view original = text;
    text = Trim(text);
    if (text.empty()) Refuse(what, original, "is empty, a whole number is expected");
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!IsDigits(text)) Refuse(what, original, "is not a whole number");
    // Parse the magnitude unsigned so that the most negative value fits too.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    constexpr std::uint64_t Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (ec != std::errc() || end != text.data() + text.size() || magnitude > Max + (negative ? 1 : 0))
        Refuse(what, original, "is too large a number");
    if (negative) return magnitude == Max + 1 ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::uint64_t ParseUInt64(std::string_view text, std::string_view what) {
    const std::string_view original = text;
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (!IsDigits(text)) Refuse(what, original, "is not a number from 0 to 18446744073709551615");
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        Refuse(what, original, "is not a number from 0 to 18446744073709551615");
    return value;
}

std::uint16_t ParseUInt16(std::string_view text, std::string_view what) {
    const std::string_view trimmed = Trim(text);
    // Refuse before ParseInt64 so that a 30-digit number names the 16-bit range too.
    std::string_view digits = trimmed;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (IsDigits(digits) && digits.find_first_not_of('0') != std::string_view::npos &&
        digits.size() - digits.find_first_not_of('0') > 5)
        Refuse(what, text, "is out of range: the number must lie between 0 and 65535");
    const std::int64_t value = ParseInt64(text, what);
    if (value < 0 || value > 65535) Refuse(what, text, "is out of range: the number must lie between 0 and 65535");
    return static_cast<std::uint16_t>(value);
}

std::uint64_t ParseByteSize(std::string_view text, std::string_view what) {
    const std::string_view original = text;
    text = Trim(text);
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K': case 'k': unit = std::uint64_t{1} << 10; break;
            case 'M': case 'm': unit = std::uint64_t{1} << 20; break;
            case 'G': case 'g': unit = std::uint64_t{1} << 30; break;
            case 'T': case 't': unit = std::uint64_t{1} << 40; break;
            default: break;
        }
        if (unit != 1) text.remove_suffix(1);
    }
    std::uint64_t count = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (!IsDigits(text) || ec != std::errc() || end != text.data() + text.size() || count == 0 ||
        count > std::numeric_limits<std::uint64_t>::max() / unit)
        Refuse(what, original, "is not a size: a whole number of bytes above 0, or one with K, M, G or T such as 512M");
    return count * unit;
}

double ParseReal(std::string_view text, std::string_view what) {
    const std::string_view original = text;
    text = Trim(text);
    if (text.empty()) Refuse(what, original, "is empty, a number is expected");
    // Accept exactly the shape [sign] digits [sep digits] [e [sign] digits], with a
    // comma or a point as the separator. from_chars alone would also take "inf",
    // "nan" and hex forms.
    std::string normal;
    normal.reserve(text.size());
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-') {
        if (text[i] == '-') normal += '-';
        ++i;
    }
    std::size_t mantissaDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') normal += text[i++], ++mantissaDigits;
    if (i < text.size() && (text[i] == ',' || text[i] == '.')) {
        normal += '.';
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') normal += text[i++], ++mantissaDigits;
    }
    if (mantissaDigits == 0) Refuse(what, original, "is not a number");
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
        std::size_t expDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') normal += text[i++], ++expDigits;
        if (expDigits == 0) Refuse(what, original, "is not a number");
    }
    if (i != text.size()) Refuse(what, original, "is not a number");
    double value = 0.0;
    const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is refused.
        if (normal.find("e-") != std::string::npos) return normal.front() == '-' ? -0.0 : 0.0;
        Refuse(what, original, "is too large a number");
    }
    if (ec != std::errc() || end != normal.data() + normal.size() || !std::isfinite(value))
        Refuse(what, original, "is not a number");
    return value;
}

std::string FormatGeneral(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0.0) return "0";
    std::array<char, 64> buf{};
    // Plain digits while the decimal exponent lies in -5..14, an exponent beyond.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    std::to_chars_result r{};
    if (exponent >= -5 && exponent < 15) {
        r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed,
                          std::max(0, 14 - exponent));
    } else {
        r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific, 14);
    }
    std::string text(buf.data(), r.ptr);
    std::string mantissa = text, exp;
    if (const auto e = text.find('e'); e != std::string::npos) {
        mantissa = text.substr(0, e);
        exp = text.substr(e + 1);
    }
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    for (char& c : mantissa)
        if (c == '.') c = ',';
    if (exp.empty()) return mantissa;
    // "1e-05" -> "1E-5"
    std::string out = mantissa + "E";
    std::size_t k = 0;
    if (exp[k] == '+' || exp[k] == '-') {
        if (exp[k] == '-') out += '-';
        ++k;
    }
    while (k + 1 < exp.size() && exp[k] == '0') ++k;
    return out + exp.substr(k);
}

std::string FormatClock(std::int64_t milliseconds) {
    const std::int64_t seconds = std::max<std::int64_t>(0, milliseconds) / 1000;
    const std::int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    std::string out = std::to_string(h) + ":";
    if (m < 10) out += '0';
    out += std::to_string(m) + ":";
    if (s < 10) out += '0';
    return out + std::to_string(s);
}

std::string FormatExact(double value) {
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return std::string(buf.data(), r.ptr);
}

}  // namespace attainex
