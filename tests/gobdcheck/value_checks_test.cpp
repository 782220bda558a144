// Numeric and Date values against their declared format.
#include "gobdcheck/value_checks.h"

#include <gtest/gtest.h>

namespace {

using namespace gobdcheck;

TEST(CheckNumber, GermanFormat) {
    // The fields are decimal symbol ",", grouping symbol "." and at most 2 decimals. Groups after
    // the first must have exactly three digits, so 999.999 is valid while 2.90 and 1.23,4 are not.
    // A leading decimal symbol is accepted, but a leading grouping symbol, a trailing decimal
    // symbol, a plus sign or an exponent is not.
    const TNumberFormat format{",", ".", 2};
    struct Case {
        const char* Value;
        TNumberVerdict Verdict;
    };
    const Case cases[] = {
        {"0", TNumberVerdict::Ok},
        {"-12,5", TNumberVerdict::Ok},
        {"1.234.567,89", TNumberVerdict::Ok},
        {"1234567,89", TNumberVerdict::Ok},
        {",5", TNumberVerdict::Ok},
        {"999.999", TNumberVerdict::Ok},
        {"2.90", TNumberVerdict::Malformed},
        {"1.23,4", TNumberVerdict::Malformed},
        {"1234.567", TNumberVerdict::Malformed},
        {".123", TNumberVerdict::Malformed},
        {"12,", TNumberVerdict::Malformed},
        {"+1", TNumberVerdict::Malformed},
        {"1 000", TNumberVerdict::Malformed},
        {"-", TNumberVerdict::Malformed},
        {"1,2,3", TNumberVerdict::Malformed},
        {"1e5", TNumberVerdict::Malformed},
        {"3,141", TNumberVerdict::TooManyDecimals},
    };
    for (const Case& c : cases) {
        // The number of decimals found is written through this reference. GermanFormat only checks
        // the verdict, so the value is reset for each case and never read.
        int decimals = 0;
        EXPECT_EQ(CheckNumber(c.Value, format, decimals), c.Verdict) << c.Value;
    }
}

TEST(CheckNumber, OtherSymbolsAndNoLimit) {
    int decimals = 0;
    // -1 means no limit on decimals, and the out value still reports the four decimals found.
    const TNumberFormat english{".", ",", -1};
    EXPECT_EQ(CheckNumber("1,234.5678", english, decimals), TNumberVerdict::Ok);
    EXPECT_EQ(decimals, 4);
    EXPECT_EQ(CheckNumber("1.234,5", english, decimals), TNumberVerdict::Malformed);
    // An empty grouping symbol forbids grouping, and 0 decimals makes any decimal too many.
    const TNumberFormat ungrouped{",", "", 0};
    EXPECT_EQ(CheckNumber("1234", ungrouped, decimals), TNumberVerdict::Ok);
    EXPECT_EQ(CheckNumber("1,0", ungrouped, decimals), TNumberVerdict::TooManyDecimals);
    // The grouping symbol is matched as a whole two-byte sequence, not byte by byte.
    const TNumberFormat multiByte{",", "\xC2\xA0", -1};  // no-break space in UTF-8
    EXPECT_EQ(CheckNumber("1\xC2\xA0"
                          "000,5",
                          multiByte, decimals),
              TNumberVerdict::Ok);
}

// Each field must have its full width, so 1.3.2026 fails, and literal separators must match
// exactly. The whole value must be consumed, so a trailing space fails. February 29 needs a leap
// year: 2024 is divisible by 4, 2000 by 400, and 1900 by 100 but not by 400. Upper-case MM is the
// month, lower-case mm the minute.
TEST(DateFormat, TokensAndCalendar) {
    struct Case {
        const char* Format;
        const char* Value;
        bool Matches;
    };
    const Case cases[] = {
        {"DD.MM.YYYY", "29.02.2024", true},
        {"DD.MM.YYYY", "29.02.2026", false},
        {"DD.MM.YYYY", "29.02.2000", true},
        {"DD.MM.YYYY", "29.02.1900", false},
        {"DD.MM.YYYY", "31.04.2026", false},
        {"DD.MM.YYYY", "1.3.2026", false},
        {"DD.MM.YYYY", "01.13.2026", false},
        {"DD.MM.YYYY", "00.01.2026", false},
        {"DD.MM.YYYY", "01.01.2026 ", false},
        {"YYYYMMDD", "20260302", true},
        {"YYYY-MM-DD", "2026/03/02", false},
        {"DD.MM.YY", "29.02.24", true},
        {"DD.MM.YYYY hh:mm:ss", "02.03.2026 23:59:59", true},
        {"DD.MM.YYYY hh:mm:ss", "02.03.2026 24:00:00", false},
        {"hh:mm", "12:60", false},
        {"MM/YYYY", "02/2026", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDateFormat(c.Format).Matches(c.Value), c.Matches) << c.Format << " " << c.Value;
}

}  // namespace
