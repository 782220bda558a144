/*
 * Checks single field values: numbers against a column's decimal symbol, digit grouping symbol and
 * allowed decimals, and dates against a pattern made of YYYY, YY, MM, DD, hh, mm and ss tokens.
 * CheckNumber works in one pass and returns a verdict, setting the count of decimals it found.
 * TDateFormat splits its pattern into items once, in its constructor, and Matches then walks those
 * items over each value and checks the calendar ranges at the end.
 */
#include "gobdcheck/value_checks.h"

namespace gobdcheck {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Symbols are a byte or two: comparing the first byte before the rest keeps this off memcmp.
bool StartsWith(std::string_view text, size_t at, std::string_view prefix) {
    // An empty prefix never matches, so an empty grouping symbol means that no grouping is
    // accepted at all.
    if (prefix.empty() || at >= text.size() || text[at] != prefix[0] || text.size() - at < prefix.size()) return false;
    for (size_t k = 1; k < prefix.size(); ++k)
        if (text[at + k] != prefix[k]) return false;
    return true;
}

// 1900 is not a leap year, but 2000 is.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int year) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // This relies on month being 1 to 12, which Matches checks before it calls here.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

TNumberVerdict CheckNumber(std::string_view value, const TNumberFormat& format, int& decimals) {
    decimals = 0;
    size_t i = 0;
    if (i < value.size() && value[i] == '-') ++i;
    // Integer part: digits, in groups of three after the first group when the grouping symbol appears.
    int groupDigits = 0, integerDigits = 0;
    bool grouped = false;
    while (i < value.size()) {
        if (IsDigit(value[i])) {
            ++groupDigits;
            ++integerDigits;
            ++i;
        } else if (StartsWith(value, i, format.DigitGroupingSymbol)) {
            // The first group may have 1 to 3 digits and every later group exactly 3, so
            // "1234.567" fails here.
            if (groupDigits == 0 || (grouped ? groupDigits != 3 : groupDigits > 3)) return TNumberVerdict::Malformed;
            grouped = true;
            groupDigits = 0;
            i += format.DigitGroupingSymbol.size();
        } else {
            break;
        }
    }
    // With "." as the grouping symbol, "12.34" ends with a group of only 2 digits and is rejected.
    if (grouped && groupDigits != 3) return TNumberVerdict::Malformed;
    if (i == value.size()) return integerDigits > 0 ? TNumberVerdict::Ok : TNumberVerdict::Malformed;
    // A value such as ",5" passes without any integer digits, because only the decimal part has to
    // have digits.
    if (!StartsWith(value, i, format.DecimalSymbol)) return TNumberVerdict::Malformed;
    i += format.DecimalSymbol.size();
    for (; i < value.size(); ++i) {
        if (!IsDigit(value[i])) return TNumberVerdict::Malformed;
        ++decimals;
    }
    // A trailing decimal symbol, as in "12,", is malformed.
    if (decimals == 0) return TNumberVerdict::Malformed;
    // A negative Accuracy means the number of decimals is not limited.
    if (format.Accuracy >= 0 && decimals > format.Accuracy) return TNumberVerdict::TooManyDecimals;
    return TNumberVerdict::Ok;
}

// Tokens are tried in table order, so YYYY wins over YY, and case tells the month MM from the
// minute mm. For example, "DD.MM.YYYY" becomes Day, '.', Month, '.', Year4, and any other
// character becomes a literal.
TDateFormat::TDateFormat(std::string_view format) {
    struct TToken {
        std::string_view Text;
        TPart Part;
    };
    static const TToken kTokens[] = {{"YYYY", TPart::Year4}, {"YY", TPart::Year2}, {"MM", TPart::Month},
                                     {"DD", TPart::Day},     {"hh", TPart::Hour},  {"mm", TPart::Minute},
                                     {"ss", TPart::Second}};
    for (size_t i = 0; i < format.size();) {
        bool matched = false;
        for (const TToken& token : kTokens) {
            if (format.substr(i, token.Text.size()) == token.Text) {
                FItems.push_back({token.Part, 0});
                i += token.Text.size();
                matched = true;
                break;
            }
        }
        if (!matched) FItems.push_back({TPart::Literal, format[i++]});
    }
}

bool TDateFormat::Matches(std::string_view value) const {
    // Parts the pattern lacks keep these defaults. Year 2000 is a leap year, so "DD.MM" accepts
    // 29.02.
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool hasDay = false;
    size_t i = 0;
    for (const TItem& item : FItems) {
        if (item.Part == TPart::Literal) {
            if (i >= value.size() || value[i] != item.Literal) return false;
            ++i;
            continue;
        }
        // Widths are fixed, so "1.2.2024" does not match DD.MM.YYYY.
        size_t width = item.Part == TPart::Year4 ? 4 : 2;
        if (i + width > value.size()) return false;
        int number = 0;
        for (size_t k = 0; k < width; ++k) {
            if (!IsDigit(value[i + k])) return false;
            number = number * 10 + (value[i + k] - '0');
        }
        i += width;
        switch (item.Part) {
            case TPart::Year4: year = number; break;
            case TPart::Year2: year = 2000 + number; break;
            case TPart::Month: month = number; break;
            case TPart::Day:
                day = number;
                hasDay = true;
                break;
            case TPart::Hour: hour = number; break;
            case TPart::Minute: minute = number; break;
            case TPart::Second: second = number; break;
            case TPart::Literal: break;
        }
    }
    if (i != value.size()) return false;
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
    // For example, "29.02.2023" fails, because February 2023 has 28 days.
    return !hasDay || (day >= 1 && day <= DaysInMonth(month, year));
}

}  // namespace gobdcheck
