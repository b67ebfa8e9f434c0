/*
 * Pins the exact behaviour of the conversions between text and numbers: which spellings the
 * parsers accept, the text the formatters produce, and how foreign text is made printable for
 * messages. Each parser takes the text and a field name, and answers bad input with
 * ConversionError, whose message repeats both. FormatGeneral and FormatSignificant write a decimal
 * comma, the FormatExact pair a point, and ParseReal reads either. The tests need no order among
 * themselves; the one that changes the process locale puts it back.
 */
#include "model/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "model/Errors.h"

namespace attainex {
namespace {

TEST(ParseReal, AcceptsCommaAndPoint) {
    struct Case {
        const char* text;
        double value;
    };
    // Blanks around the number, either sign and a separator with digits on one side only are all
    // accepted. "1,5E2" is 1.5 times 100, so 150.
    const Case cases[] = {
        {"0,9", 0.9}, {"0.9", 0.9}, {"1", 1.0},   {"0", 0.0},     {"-0,5", -0.5}, {"+0.25", 0.25},
        {",5", 0.5},  {"5,", 5.0},  {"1e-3", 1e-3}, {"1,5E2", 150.0}, {" 0,75 ", 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compared without a tolerance: the parser must give the very double the compiler makes of
        // the literal, so an error in the last bit fails too.
        EXPECT_EQ(ParseReal(c.text, "x"), c.value);
    }
}

TEST(ParseReal, RefusesWhatIsNotAPlainNumber) {
    // A comma is a decimal separator and never groups digits, so "1,2,3" is refused. The C
    // function strtod would take "nan", "inf" and "0x1p3"; here they are errors, as is "1e999",
    // which lies beyond the largest double.
    for (const char* text : {"", " ", "abc", "0,9x", "0,,9", "0.9.1", "1,2,3", "nan", "inf", "0x1p3", "1e", "e5",
                             "-", ",", "1e999", "--1"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseReal(text, "x"), ConversionError);
    }
}

TEST(ParseReal, IgnoresTheProcessLocale) {
    // The window toolkit switches the C locale; a German one reads "0.9" as 0.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied before the switch, because a later setlocale call may overwrite the string the
    // pointer refers to.
    const std::string saved = old ? old : "C";
    // setlocale returns null and changes nothing when the German locale is not installed; the
    // checks then run under C.UTF-8, whose decimal separator is the point.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(ParseReal("0.9", "x"), 0.9);
    EXPECT_EQ(ParseReal("0,9", "x"), 0.9);
    EXPECT_EQ(FormatGeneral(0.5), "0,5");
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this line and later
    // tests get the former locale back.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(ParseUInt16, RefusesInsteadOfWrapping) {
    EXPECT_EQ(ParseUInt16("0", "n"), 0);
    EXPECT_EQ(ParseUInt16("65535", "n"), 65535);
    EXPECT_EQ(ParseUInt16(" 42 ", "n"), 42);
    EXPECT_EQ(ParseUInt16("007", "n"), 7);
    // Cut to 16 bits, 65536 would turn into 0, 65537 into 1 and -1 into 65535. The long row of
    // nines overflows 64 bits as well.
    for (const char* text : {"65536", "65537", "-1", "99999999999999999999999", "", "1,5", "1.0", "x", "1 2"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseUInt16(text, "n"), ConversionError);
    }
}

TEST(ParseUInt16, MessageNamesTheFieldTheTextAndTheRange) {
    try {
        ParseUInt16("70000", "Node count");
        FAIL();
    } catch (const ConversionError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("Node count"), std::string::npos);
        EXPECT_NE(message.find("\"70000\""), std::string::npos);
        EXPECT_NE(message.find("0 and 65535"), std::string::npos);
    }
}

TEST(FormatGeneral, FifteenDigitsDecimalComma) {
    struct Case {
        double value;
        const char* text;
    };
    // 0.1 + 0.2 is 0.30000000000000004 in full; fifteen digits round that to "0,3". 1e-5 is still
    // written out, where printf's %g would already use an exponent.
    const Case cases[] = {
        {0.0, "0"},          {1.0, "1"},
        {0.5, "0,5"},        {0.1 + 0.2, "0,3"},
        {0.999979923413016, "0,999979923413016"},
        {2.0 / 3.0, "0,666666666666667"},
        {-0.25, "-0,25"},    {123456.0, "123456"},
        {1e-5, "0,00001"},   {1.5e-7, "1,5E-7"},
        {0.0001, "0,0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatGeneral(c.value), c.text);
    }
}

TEST(FormatSignificant, RoundsToTheDigitsAsked) {
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    // Trailing zeros are dropped, so 0.5 at four digits stays "0,5", and a carry may run through
    // to "1". 123456 has more integer digits than the four asked for, hence the exponent form
    // 1,235E5.
    const Case cases[] = {
        {0.123456789, 4, "0,1235"}, {0.5, 4, "0,5"},        {0.0, 3, "0"},
        {1.0, 6, "1"},              {0.99999999, 4, "1"},   {1.23456e-7, 3, "1,23E-7"},
        {123456.0, 4, "1,235E5"},   {0.000123456, 3, "0,000123"},
        {2.0 / 3.0, 15, "0,666666666666667"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatSignificant(c.value, c.digits), c.text);
    }
}

TEST(FormatExactSignificant, RoundsThenWritesWithAPoint) {
    EXPECT_EQ(FormatExactSignificant(6.0725e-12, 2), "6.1e-12");
    EXPECT_EQ(FormatExactSignificant(0.000123456, 3), "0.000123");
    EXPECT_EQ(FormatExactSignificant(0.99999999, 4), "1");
    EXPECT_EQ(FormatExactSignificant(0.0, 2), "0");
}

TEST(FormatExact, ReadsBackTheSameDouble) {
    for (double v : {0.1, 0.9, 1.0 / 3.0, 0.999979923413016, 1e-300, 0.0}) {
        const std::string text = FormatExact(v);
        EXPECT_EQ(ParseReal(text, "x"), v) << text;
    }
    EXPECT_EQ(FormatExact(1.0), "1");
    EXPECT_EQ(FormatExact(0.1), "0.1") << "the shortest text, not 17 digits";
}

TEST(ParseByteSize, SuffixesAndRefusals) {
    EXPECT_EQ(ParseByteSize("4096", "m"), 4096u);
    EXPECT_EQ(ParseByteSize(" 512M ", "m"), 512u << 20);
    // The shift needs 64 bits: 4 << 30 is 2^32, which a 32-bit unsigned would wrap to 0.
    EXPECT_EQ(ParseByteSize("4g", "m"), std::uint64_t{4} << 30);
    // 16777215 is 2^24 - 1, so times 2^40 it is the largest whole T count below 2^64. One more,
    // refused below, would be exactly 2^64.
    EXPECT_EQ(ParseByteSize("16777215T", "m"), std::uint64_t{16777215} << 40);
    // With the B that people write after the unit.
    EXPECT_EQ(ParseByteSize("512MB", "m"), 512u << 20);
    EXPECT_EQ(ParseByteSize("4GiB", "m"), std::uint64_t{4} << 30);
    EXPECT_EQ(ParseByteSize("1kb", "m"), 1024u);
    EXPECT_EQ(ParseByteSize("4096B", "m"), 4096u);
    // Zero is refused as a size, and so are fractions and a blank between number and unit, though
    // blanks around the whole are fine.
    for (const char* bad : {"", "0", "M", "lots", "-1K", "1.5G", "16777216T", "99999999999999999999", "5 M", "B", "MB",
                            "iB", "5XB", "1.5GB", "5 MB"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseByteSize(bad, "m"), ConversionError);
    }
}

TEST(ParseInt64, FullRangeAndRefusals) {
    // The lowest value has a magnitude one above INT64_MAX, so reading the digits as a positive
    // int64 and negating afterwards would overflow.
    EXPECT_EQ(ParseInt64("-9223372036854775808", "s"), INT64_MIN);
    EXPECT_EQ(ParseInt64("9223372036854775807", "s"), INT64_MAX);
    EXPECT_THROW(ParseInt64("9223372036854775808", "s"), ConversionError);
    EXPECT_THROW(ParseInt64("12a", "s"), ConversionError);
}

}  // namespace
}  // namespace attainex

namespace attainex {
namespace {

TEST(FormatClock, HoursMinutesSeconds) {
    EXPECT_EQ(FormatClock(0), "0:00:00");
    EXPECT_EQ(FormatClock(999), "0:00:00");
    EXPECT_EQ(FormatClock(1500), "0:00:01");
    EXPECT_EQ(FormatClock(3723000), "1:02:03");
    // 10 h, 59 min and 59.999 s: milliseconds are cut off, not rounded, or this would show
    // 11:00:00. Negative times show as zero.
    EXPECT_EQ(FormatClock(36000000 + 59 * 60000 + 59999), "10:59:59");
    EXPECT_EQ(FormatClock(-5), "0:00:00");
}

}  // namespace
}  // namespace attainex

namespace attainex {
namespace {

TEST(ParseUInt64, WholeUnsignedRange) {
    EXPECT_EQ(ParseUInt64("0", "s"), 0u);
    EXPECT_EQ(ParseUInt64("18446744073709551615", "s"), UINT64_MAX);
    for (const char* text : {"18446744073709551616", "-1", "", "1.5", "12a"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseUInt64(text, "s"), ConversionError);
    }
}

}  // namespace
}  // namespace attainex

namespace attainex {
namespace {

// Text from a file reaches messages only through Quoted: whatever the bytes,
// the message prints as one harmless line.
TEST(Quoted, EscapesControlCharactersAndBytesThatAreNotUtf8) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string quoted;
    } const cases[] = {
        {"0,9", "\"0,9\""},
        {"", "\"\""},
        {"\x1b[2J\x1b[31mred", "\"\\x1b[2J\\x1b[31mred\""},   // terminal escape sequences
        {"5\0" "7"s, "\"5\\x007\""},                           // a NUL no longer ends the message
        {"a\tb\r\nc\x7f", "\"a\\tb\\r\\nc\\x7f\""},
        {"\xff\xfe" "1", "\"\\xff\\xfe1\""},                   // bytes that are not UTF-8
        {"\xc2\x9b" "31m", "\"\\u009b31m\""},                  // the one-character CSI of UTF-8 terminals
        {"\xef\xbb\xbf" "5", "\"\\ufeff5\""},                   // a byte-order mark, invisible otherwise
        {"1\xe2\x80\xae" "0,9", "\"1\\u202e0,9\""},            // a right-to-left override
        {"\xc3\x28", "\"\\xc3(\""},                            // a lead byte without its continuation
        {"\xe0\x80\xaf", "\"\\xe0\\x80\\xaf\""},               // an overlong form
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},               // a surrogate
        {"\xd0", "\"\\xd0\""},                                 // a character cut short at the end
        {"узел №5 — 0,9 ✓ \xf0\x9f\x98\x80", "\"узел №5 — 0,9 ✓ \xf0\x9f\x98\x80\""},  // UTF-8 stays as it is
    };
    for (const Case& c : cases) EXPECT_EQ(Quoted(c.text), c.quoted);
}

TEST(Quoted, CutsLongTextsAfterFortyCharactersNeverInsideOne) {
    EXPECT_EQ(Quoted(std::string(40, '7')), "\"" + std::string(40, '7') + "\"");
    EXPECT_EQ(Quoted(std::string(41, '7')), "\"" + std::string(40, '7') + "...\"");
    // 40 Cyrillic letters are 80 bytes and still shown whole; the 41st is cut as a whole.
    std::string letters;
    for (int k = 0; k < 41; ++k) letters += "ж";
    EXPECT_EQ(Quoted(letters), "\"" + letters.substr(0, 80) + "...\"");
    // An escape counts as one character.
    EXPECT_EQ(Quoted(std::string(45, '\x01')), "\"" + [] {
        std::string s;
        for (int k = 0; k < 40; ++k) s += "\\x01";
        return s;
    }() + "...\"");
    // The limit of forty belongs to Quoted alone; Escaped returns a text of any length whole and
    // without quotes.
    EXPECT_EQ(Escaped(std::string(100, 'a')), std::string(100, 'a'));
}

TEST(Quoted, ConversionMessagesQuoteTheTextEscaped) {
    try {
        ParseUInt16("\x1b]0;owned\x07", "Node count");
        FAIL() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()), "Node count: \"\\x1b]0;owned\\x07\" is not a whole number");
    }
}

}  // namespace
}  // namespace attainex
