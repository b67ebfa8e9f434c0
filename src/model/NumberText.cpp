/*
 * Turns typed text into checked numbers and numbers back into text. The parsers share one path:
 * blanks are trimmed, the shape is checked by hand, std::from_chars converts, and a refusal goes
 * through Refuse, which throws ConversionError with the text escaped for display. Each public
 * parser pair, by a plain name or by a Where, forwards to one worker ending in At. On the way out,
 * FormatSignificant writes rounded text with a decimal comma, while FormatExact writes the
 * shortest text that reads back to the same double, with a point; ShortestDecimal takes that exact
 * text apart into an integer and a count of decimal places. No state is kept between calls.
 */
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

// The result is a view into the caller's characters, so it lives no longer than they do. Text made
// only of blanks comes back empty, which the parsers test for separately.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Empty text is refused too, so a lone sign fails here once the sign has been removed. Checking
// every character first matters because from_chars stops quietly at the first foreign one: "12x"
// would otherwise convert to 12.
bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The English message names the place (`what`, or else the name of `where`,
// built only here so that reading a long list costs no names), quotes the
// text and says why; the same facts travel as data for callers that word
// their own message.
[[noreturn]] void Refuse(std::string_view what, const Where& where, std::string_view text, ErrorKind kind,
                         std::string_view why, std::uint64_t limit = 0) {
    // A non-empty `what` wins over `where`; the overloads that take a Where pass an empty `what`
    // to get the place name built here.
    std::string message = what.empty() ? PlaceName(where) : std::string(what);
    message += ": ";
    message += Quoted(text);
    message += " ";
    message += why;
    // The message holds a shortened, escaped quotation, but the error data carries the text whole
    // and unescaped.
    throw ConversionError(message, ErrorInfo{kind, where, std::string(text), 0, limit});
}

constexpr std::uint64_t UInt16Max = 65535;
constexpr const char* UInt16Range = "is out of range: the number must lie between 0 and 65535";
constexpr const char* UInt64Range = "is not a number from 0 to 18446744073709551615";

std::int64_t ParseInt64At(std::string_view text, std::string_view what, const Where& where) {
    // Kept because `text` shrinks below, and a refusal has to quote what was typed, blanks and
    // sign included.
    const std::string_view original = text;
    text = Trim(text);
    if (text.empty()) Refuse(what, where, original, ErrorKind::Empty, "is empty, a whole number is expected");
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        // The sign is removed by hand since from_chars takes no plus sign, and no minus sign for
        // an unsigned target.
        text.remove_prefix(1);
    }
    if (!IsDigits(text)) Refuse(what, where, original, ErrorKind::NotAWholeNumber, "is not a whole number");
    // Parse the magnitude unsigned so that the most negative value fits too.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // The negative side reaches one further than the positive: 9223372036854775808 is accepted
    // after a minus sign and refused without one.
    constexpr std::uint64_t Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (ec != std::errc() || end != text.data() + text.size() || magnitude > Max + (negative ? 1 : 0))
        Refuse(what, where, original, ErrorKind::TooLarge, "is too large a number");
    // The magnitude Max + 1 does not fit a signed 64-bit integer, so it cannot be cast and then
    // negated like the others; the minimum is returned directly.
    if (negative) return magnitude == Max + 1 ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::uint64_t ParseUInt64At(std::string_view text, std::string_view what, const Where& where) {
    const std::string_view original = text;
    text = Trim(text);
    if (text.empty()) Refuse(what, where, original, ErrorKind::Empty, UInt64Range);
    // Only a plus sign is dropped. A minus sign stays in the text and fails the digit check, so
    // "-0" is refused here although ParseInt64At reads it as 0.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (!IsDigits(text)) Refuse(what, where, original, ErrorKind::NotAWholeNumber, UInt64Range);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        Refuse(what, where, original, ErrorKind::OutOfRange, UInt64Range, std::numeric_limits<std::uint64_t>::max());
    return value;
}

std::uint16_t ParseUInt16At(std::string_view text, std::string_view what, const Where& where) {
    const std::string_view trimmed = Trim(text);
    // Refuse before ParseInt64 so that a 30-digit number names the 16-bit range too.
    std::string_view digits = trimmed;
    // This view serves only the length test below; the sign still reaches ParseInt64At, which
    // reads it itself.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // Leading zeros do not count towards the length: "000007" has one significant digit and
    // passes, "123456" has six and is refused. The npos test is needed for text of zeros alone,
    // where the subtraction would wrap: "00000" would give 6 and be refused. Five-digit numbers
    // such as 70000 pass here and are caught by the range check after conversion.
    if (IsDigits(digits) && digits.find_first_not_of('0') != std::string_view::npos &&
        digits.size() - digits.find_first_not_of('0') > 5)
        Refuse(what, where, text, ErrorKind::OutOfRange, UInt16Range, UInt16Max);
    const std::int64_t value = ParseInt64At(text, what, where);
    if (value < 0 || value > 65535) Refuse(what, where, text, ErrorKind::OutOfRange, UInt16Range, UInt16Max);
    return static_cast<std::uint16_t>(value);
}

double ParseRealAt(std::string_view text, std::string_view what, const Where& where) {
    const std::string_view original = text;
    text = Trim(text);
    if (text.empty()) Refuse(what, where, original, ErrorKind::Empty, "is empty, a number is expected");
    // Accept exactly the shape [sign] digits [sep digits] [e [sign] digits], with a
    // comma or a point as the separator. from_chars alone would also take "inf",
    // "nan" and hex forms.
    std::string normal;
    // `normal` is the spelling from_chars understands: the plus sign before the mantissa is left
    // out and the separator becomes a point, so "+1,5E3" is rebuilt as "1.5e3".
    normal.reserve(text.size());
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-') {
        if (text[i] == '-') normal += '-';
        ++i;
    }
    // Digits on both sides of the separator are counted together, so "5," and ",5" are numbers
    // while "," alone or a bare sign is not.
    std::size_t mantissaDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') normal += text[i++], ++mantissaDigits;
    if (i < text.size() && (text[i] == ',' || text[i] == '.')) {
        normal += '.';
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') normal += text[i++], ++mantissaDigits;
    }
    if (mantissaDigits == 0) Refuse(what, where, original, ErrorKind::NotANumber, "is not a number");
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
        std::size_t expDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') normal += text[i++], ++expDigits;
        // An exponent mark must be followed by a digit. from_chars would stop before the "e" of
        // "1e" and report success for the 1.
        if (expDigits == 0) Refuse(what, where, original, ErrorKind::NotANumber, "is not a number");
    }
    // Whatever the shape did not consume is refused here, such as a second separator in "1,2,3" or
    // a blank inside the number.
    if (i != text.size()) Refuse(what, where, original, ErrorKind::NotANumber, "is not a number");
    double value = 0.0;
    const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is refused.
        if (normal.find("e-") != std::string::npos) return normal.front() == '-' ? -0.0 : 0.0;
        Refuse(what, where, original, ErrorKind::TooLarge, "is too large a number");
    }
    if (ec != std::errc() || end != normal.data() + normal.size() || !std::isfinite(value))
        Refuse(what, where, original, ErrorKind::NotANumber, "is not a number");
    return value;
}

// The length of the well-formed UTF-8 sequence at the start of `s` (1 to 4),
// and its code point; 0 when the first byte starts no such sequence (a stray
// continuation byte, a truncated or overlong sequence, a surrogate, a value
// above U+10FFFF).
std::size_t Utf8Sequence(std::string_view s, char32_t& cp) {
    // `s` must not be empty. The first byte alone fixes the length; 0xC0 and 0xC1 are left out
    // because they could only begin overlong forms, and those above 0xF4 because they would pass
    // U+10FFFF.
    const auto b = static_cast<unsigned char>(s[0]);
    std::size_t len = 0;
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) len = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, cp = b & 0x07;
    else return 0;
    // This test comes before the loop so that a sequence cut off at the end of the text is not
    // read past its last byte.
    if (s.size() < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[k]);
        if ((c & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = cp << 6 | (c & 0x3F);
    }
    // These cases have well-formed bytes but a forbidden value; E0 80 80, for example, decodes to
    // 0, which one byte can hold.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Characters that print as nothing yet change a message: C1 controls (U+009B
// starts an escape sequence on some terminals), the byte-order mark, the
// marks and overrides of text direction, and the line and paragraph separators.
bool Invisible(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0xFEFF || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Writes exactly `digits` hex digits, highest first, padding with zeros: 0x9B with four digits
// gives "009b". Higher bits would be dropped, but four digits suffice for the code points
// Invisible accepts, the largest being 0xFEFF.
void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += prefix;
    for (int d = digits - 1; d >= 0; --d) out += Hex[(value >> (4 * d)) & 0xF];
}

}  // namespace

std::string Escaped(std::string_view text, std::size_t longest) {
    std::string out;
    std::size_t shown = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // Reached only while input remains, so text of exactly `longest` characters gets no dots.
        if (shown == longest) {
            out += "...";
            break;
        }
        char32_t cp = 0;
        const std::size_t len = Utf8Sequence(text.substr(i), cp);
        if (len == 0) {
            AppendHex(out, "\\x", static_cast<unsigned char>(text[i]), 2);
            // Only the one bad byte is skipped, so decoding can pick up again at the very next
            // byte.
            i += 1;
        } else {
            if (cp == '\t') out += "\\t";
            else if (cp == '\n') out += "\\n";
            else if (cp == '\r') out += "\\r";
            else if (cp < 0x20 || cp == 0x7F) AppendHex(out, "\\x", static_cast<unsigned>(cp), 2);
            else if (Invisible(cp)) AppendHex(out, "\\u", static_cast<unsigned>(cp), 4);
            else out.append(text.substr(i, len));
            i += len;
        }
        ++shown;
    }
    return out;
}

std::string Quoted(std::string_view text) { return "\"" + Escaped(text, 40) + "\""; }

std::string PlaceName(const Where& where) {
    const auto entry = [&](const char* name, const char* unit) {
        return std::string(name) + unit + std::to_string(where.entry);
    };
    const auto list = [&](const char* name) {
        // Entry 0 means that no single entry is at fault and the list is named alone; entry 3 of
        // the KAO list gives "KAO, entry 3".
        return where.entry ? entry(name, ", entry ") : std::string(name);
    };
    const auto fileLine = [&](const char* name) {
        // Without a source the count was not read from a file line, so the bare name is enough.
        if (where.source.empty()) return std::string(name);
        return std::string(name) + " (line " + std::to_string(where.entry) + " of " + where.source + ")";
    };
    switch (where.field) {
    case Field::None: return {};
    case Field::KAO: return list("KAO");
    case Field::FO: return list("FO");
    case Field::FirstEnds: return list("First ends of the edges");
    case Field::SecondEnds: return list("Second ends of the edges");
    case Field::EdgeReliability: return "Edge reliability";
    case Field::PerEdgeNumber: return entry("Per-edge reliability list", ", number of pair ");
    case Field::PerEdgeValue: return entry("Per-edge reliability list", ", value of pair ");
    case Field::Threshold: return "Reliability threshold";
    case Field::TimeLimit: return "Time limit (seconds)";
    case Field::NodeCount: return fileLine("Node count");
    case Field::EdgeCount: return fileLine("Edge count");
    case Field::Terminals: return list("Chosen nodes");
    case Field::FileLine: return where.source + ", line " + std::to_string(where.entry);
    case Field::FileLineReliability: return where.source + ", line " + std::to_string(where.entry) + ": the reliability";
    case Field::FileLinkReliability: return where.source + ": the reliability of link " + std::to_string(where.entry);
    case Field::NodeReliability: return "Node reliability";
    case Field::PerNodeNumber: return entry("Per-node reliability list", ", number of pair ");
    case Field::PerNodeValue: return entry("Per-node reliability list", ", value of pair ");
    case Field::FileNodeReliability: return where.source + ": the reliability of node " + std::to_string(where.entry);
    }
    return {};
}

std::int64_t ParseInt64(std::string_view text, std::string_view what) { return ParseInt64At(text, what, {}); }
std::int64_t ParseInt64(std::string_view text, const Where& where) {
    return ParseInt64At(text, {}, where);
}

std::uint64_t ParseUInt64(std::string_view text, std::string_view what) { return ParseUInt64At(text, what, {}); }

std::uint64_t ParseByteSize(std::string_view text, std::string_view what) {
    const std::string_view original = text;
    text = Trim(text);
    // "512MB", "4GiB" and "4096B" read as "512M", "4G" and "4096".
    if (text.size() >= 2 && (text.back() == 'B' || text.back() == 'b')) {
        std::string_view unitless = text.substr(0, text.size() - 1);
        // "4GiB" loses its B, then its i, and goes on as "4G", which becomes 4 times 2^30, or
        // 4294967296 bytes. The units are powers of 1024 with or without the i.
        if (unitless.size() >= 2 && unitless.back() == 'i') unitless.remove_suffix(1);
        const char last = unitless.back();
        if (std::string_view("KkMmGgTt").find(last) != std::string_view::npos || (last >= '0' && last <= '9'))
            text = unitless;
    }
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
    // Dividing the maximum by the unit tests for overflow before the product is formed; with T the
    // largest count is 16777215. Text that was only a unit, such as "K", is empty by now and fails
    // the digit check.
    if (!IsDigits(text) || ec != std::errc() || end != text.data() + text.size() || count == 0 ||
        count > std::numeric_limits<std::uint64_t>::max() / unit)
        Refuse(what, {}, original, ErrorKind::General,
               "is not a size: a whole number of bytes above 0, or one with K, M, G or T such as 512M or 512MB");
    return count * unit;
}

std::uint16_t ParseUInt16(std::string_view text, std::string_view what) { return ParseUInt16At(text, what, {}); }
std::uint16_t ParseUInt16(std::string_view text, const Where& where) {
    return ParseUInt16At(text, {}, where);
}

double ParseReal(std::string_view text, std::string_view what) { return ParseRealAt(text, what, {}); }
double ParseReal(std::string_view text, const Where& where) { return ParseRealAt(text, {}, where); }

// Fifteen digits hide the usual binary rounding residue: the sum 0.1 + 0.2 prints as "0,3".
std::string FormatGeneral(double value) { return FormatSignificant(value, 15); }

// Rounds by printing and reading back, then writes the rounded double in its shortest form:
// 0.123456 to 3 digits passes through "1.23e-01" and ends as "0.123".
std::string FormatExactSignificant(double value, int digits) {
    if (!std::isfinite(value) || value == 0.0) return FormatExact(value);
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific,
                                 std::clamp(digits, 1, 17) - 1);
    // Starts as `value` because from_chars leaves its target alone when the result is out of
    // range. The largest double rounded to one digit is such a case, and it is then written
    // unrounded.
    double rounded = value;
    std::from_chars(buf.data(), r.ptr, rounded);
    return FormatExact(rounded);
}

std::string FormatSignificant(double value, int digits) {
    digits = std::clamp(digits, 1, 17);
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    // Zero has to leave before the logarithm below, which would be minus infinity and have no int
    // value.
    if (value == 0.0) return "0";
    std::array<char, 64> buf{};
    // Plain digits while the decimal exponent lies in -5..digits - 1, an exponent beyond.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    std::to_chars_result r{};
    // The number of places makes up the wanted digits: 0.05 with 3 digits has exponent -2, hence 4
    // places, "0.0500", later trimmed to "0,05". With the same 3 digits 1234.5 has exponent 3 and
    // takes the other branch, ending as "1,23E3".
    if (exponent >= -5 && exponent < digits) {
        r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed,
                          std::max(0, digits - 1 - exponent));
    } else {
        r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific, digits - 1);
    }
    std::string text(buf.data(), r.ptr);
    std::string mantissa = text, exp;
    if (const auto e = text.find('e'); e != std::string::npos) {
        mantissa = text.substr(0, e);
        exp = text.substr(e + 1);
    }
    // Zeros are dropped only after a point; without this condition "100" would shrink to "1".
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

// Negative times count as zero and part seconds are cut off, not rounded: 3725999 ms gives
// "1:02:05". Hours are neither padded nor wrapped at 24.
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

// The value equals digits / 10^places, taken from the shortest decimal text and not from the
// binary fraction, so 0.05 gives 5 and 2 as the typed number would.
DecimalFraction ShortestDecimal(double value, std::string_view what) {
    const std::string text = FormatExact(value);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(value >= 0.0 && value <= 1.0)) throw Error(std::string(what) + ": " + text + " is not between 0 and 1");
    // to_chars writes digits, at most one point, and an exponent "e-5" or "e+2".
    std::uint64_t digits = 0;
    int exponent = 0, afterPoint = 0;
    bool point = false;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] == '.') {
            point = true;
            continue;
        }
        // The shortest form of a double has at most 17 significant digits, so the accumulated
        // integer fits 64 bits.
        digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (point) ++afterPoint;
    }
    if (i < text.size()) {
        const std::string_view e(text.data() + i + 1, text.size() - i - 1);
        exponent = static_cast<int>(ParseInt64(e.substr(e.front() == '+' ? 1 : 0), what));
    }
    // A negative exponent adds places: "1.25e-05" has digits 125, two of them after the point, and
    // gives 2 + 5 = 7 places.
    int places = afterPoint - exponent;
    for (; places < 0; ++places) digits *= 10;  // 1e+0 and the like
    if (places > static_cast<int>(MaxDecimalPlaces))
        throw Error(std::string(what) + ": " + text + " has more than " + std::to_string(MaxDecimalPlaces) +
                    " decimal places, past the exact arithmetic");
    return {digits, static_cast<unsigned>(places)};
}

}  // namespace attainex
