// What index.xml declares about each table, with the defaults of the description standard filled in where it is
// silent. Symbols (delimiters, decimal and grouping symbols) are kept as UTF-8 text; the table check encodes them
// in the table's character set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gobdcheck {

enum class TCharset { Ansi, Macintosh, Oem, Utf8, Utf16 };

enum class TColumnType { AlphaNumeric, Numeric, Date };

struct TColumnDeclaration {
    std::string Name;
    TColumnType Type = TColumnType::AlphaNumeric;
    int Accuracy = -1;       // Numeric: at most this many decimals; -1 when not declared (no limit)
    std::string DateFormat;  // Date: the Format, e.g. "DD.MM.YYYY"
    int64_t From = 0;        // fixed length: first character of the column (1-based)
    int64_t Length = 0;      // fixed length: its width in characters
};

struct TTableDeclaration {
    std::string Url;  // as written in index.xml
    std::string Name;
    std::string Description;
    TCharset Charset = TCharset::Ansi;
    std::string DecimalSymbol = ",";
    std::string DigitGroupingSymbol = ".";
    int64_t FirstRecord = 1;                 // Range/From: records before it (a header line) are not data
    std::optional<int64_t> ExpectedRecords;  // from Range/To or Range/Length
    bool FixedLength = false;
    std::string ColumnDelimiter = ";";
    std::string RecordDelimiter = "\r\n";
    std::string TextEncapsulator = "\"";      // empty: fields are never quoted
    int64_t RecordLength = 0;                 // fixed length: characters per record; 0 when not declared
    std::vector<TColumnDeclaration> Columns;  // primary-key columns first, in the order of the file
    std::vector<std::string> Faults;          // what in the declaration could not be read (German)
};

}  // namespace gobdcheck
