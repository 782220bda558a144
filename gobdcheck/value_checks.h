// Checks of single Numeric and Date values against their declaration. Values arrive as the table's bytes (symbols
// already encoded in the table's character set); an empty value is a missing value and never reaches these checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gobdcheck {

struct TNumberFormat {
    std::string DecimalSymbol;
    std::string DigitGroupingSymbol;  // empty: no grouping allowed
    int Accuracy = -1;                // at most this many decimals; -1: no limit
};

enum class TNumberVerdict { Ok, Malformed, TooManyDecimals };

// An optional leading minus, digits in groups of three when grouped (the first group one to three digits), and
// optionally the decimal symbol followed by at least one digit. decimals receives the number of decimals.
TNumberVerdict CheckNumber(std::string_view value, const TNumberFormat& format, int& decimals);

// A Date Format: the tokens YYYY, YY, MM, DD, hh, mm and ss stand for that many digits; any other character
// stands for itself. A value matches when every token has its digits and the date and time they give exist.
class TDateFormat {
public:
    explicit TDateFormat(std::string_view format);
    bool Matches(std::string_view value) const;

private:
    enum class TPart { Literal, Year4, Year2, Month, Day, Hour, Minute, Second };
    struct TItem {
        TPart Part;
        char Literal;
    };
    std::vector<TItem> FItems;
};

}  // namespace gobdcheck
