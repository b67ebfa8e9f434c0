#pragma once
// All conversions between numbers and text live here. They never depend on the
// process locale (the window toolkit changes it), so they use from_chars and
// to_chars only.
//
// Reliabilities and thresholds are written with a decimal comma ("0,9") and
// read with a comma or a point. Integers typed by the user are 16-bit; a
// number outside 0..65535 is refused, never wrapped.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/Errors.h"

namespace attainex {

// The English name of a place for error messages: "KAO, entry 3", "Per-edge
// reliability list, value of pair 2", "Node count (line 1 of "net.txt")".
std::string PlaceName(const Where& where);

// Every reader below comes twice: with `what`, an English name for the error
// message, and with a Where, whose field and entry the error also carries as
// data (ErrorInfo) and whose PlaceName the message uses.

// Reads a decimal integer in 0..65535. Surrounding blanks are allowed, a
// leading '+' too. `what` names the field in the error message.
// Throws ConversionError for an empty text, stray characters or a number out of range.
std::uint16_t ParseUInt16(std::string_view text, std::string_view what);
std::uint16_t ParseUInt16(std::string_view text, const Where& where);

// Reads a decimal integer that fits in 64 signed bits (for seeds, per-edge
// numbers and other values that are range-checked by their caller).
std::int64_t ParseInt64(std::string_view text, std::string_view what);
std::int64_t ParseInt64(std::string_view text, const Where& where);

// Reads a decimal integer in 0..18446744073709551615 (seeds).
std::uint64_t ParseUInt64(std::string_view text, std::string_view what);

// Reads a size in bytes: a whole number above 0, optionally followed by K, M,
// G or T (powers of 1024, either case): "4096", "512M", "4g". Throws
// ConversionError for anything else and for sizes beyond 64 bits.
std::uint64_t ParseByteSize(std::string_view text, std::string_view what);

// Reads a finite real number written with a decimal comma or a decimal point,
// with an optional sign and exponent ("0,9", "0.9", "1e-3"). Throws
// ConversionError for anything else, infinities and NaN included.
double ParseReal(std::string_view text, std::string_view what);
double ParseReal(std::string_view text, const Where& where);

// The general format of the window: at most 15 significant digits, no trailing
// zeros, a decimal comma (0.0 -> "0", 1.0 -> "1", 0.5 -> "0,5"), and an
// exponent for very small or very large values ("1E-5").
std::string FormatGeneral(double value);

// The same with at most `digits` significant digits (1..17), for tables that
// need no more: FormatSignificant(0.123456789, 4) -> "0,1235".
std::string FormatSignificant(double value, int digits);

// The shortest text with a decimal point that reads back as the same double
// (0.1 -> "0.1", 1.0 -> "1", 1e-300 -> "1e-300"); used by machine-readable output.
std::string FormatExact(double value);

// A value in 0..1 as the shortest decimal that reads back as the same
// double, numerator / 10^places: 0.9 -> 9 / 10^1, 1 -> 1 / 10^0, 0.25 ->
// 25 / 10^2; the reliabilities typed as decimals, exactly. Throws Error,
// naming `what`, for a value outside 0..1 or one that needs more than
// MaxDecimalPlaces places (1e-19).
struct DecimalFraction {
    std::uint64_t numerator = 0;
    unsigned places = 0;
};
constexpr unsigned MaxDecimalPlaces = 18;
DecimalFraction ShortestDecimal(double value, std::string_view what);

// The value rounded to `digits` significant digits (1..17), then written as
// FormatExact writes it: FormatExactSignificant(6.0725e-12, 2) -> "6.1e-12".
std::string FormatExactSignificant(double value, int digits);

// An elapsed time as hours without a leading zero, minutes and whole seconds:
// 1500 ms -> "0:00:01", 3723000 ms -> "1:02:03". Negative times count as 0.
std::string FormatClock(std::int64_t milliseconds);

// A text from a file or a field made safe to show in a message: control
// characters and bytes that are not UTF-8 are written as escapes ("\x1b",
// "\x00", "\xff", "\t", "\u009b"), so that a message can neither move a
// terminal's cursor nor end early; so are the invisible characters that would
// hide why a text was refused (a byte-order mark "\ufeff", direction
// overrides). After `longest` characters (an escape counts as one) the rest is
// cut to "...", never inside a character.
std::string Escaped(std::string_view text, std::size_t longest = std::string_view::npos);

// Quotes a text for an error message: escaped, and cut after 40 characters.
std::string Quoted(std::string_view text);

}  // namespace attainex
