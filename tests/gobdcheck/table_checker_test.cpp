// The streaming table check on small tables: structure, character sets, fixed-length records, and results that do
// not depend on how the bytes are cut into chunks.
#include "gobdcheck/table_checker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace gobdcheck;

// The format argument is read as the date format for Date columns and parsed by stoi as the
// Accuracy for Numeric columns. Other types ignore it, and an empty numeric format leaves Accuracy
// at its default.
TColumnDeclaration Column(const char* name, TColumnType type = TColumnType::AlphaNumeric, std::string format = "") {
    TColumnDeclaration column;
    column.Name = name;
    column.Type = type;
    if (type == TColumnType::Date) column.DateFormat = format;
    if (type == TColumnType::Numeric && !format.empty()) column.Accuracy = std::stoi(format);
    return column;
}

// A table with the defaults of the description standard: ANSI, ";", CR LF, '"', "," and ".".
TTableDeclaration Table(std::vector<TColumnDeclaration> columns) {
    TTableDeclaration table;
    table.Name = "T";
    table.Columns = std::move(columns);
    return table;
}

// Feeds the bytes in pieces of chunk bytes, the last one shorter, and then calls Finish. For
// example, 10 bytes with chunk 3 arrive as 3, 3, 3 and 1. A chunk of 0 becomes size + 1 so that
// all bytes arrive in one Feed, and empty input reaches only Finish.
TTableResult Check(const TTableDeclaration& declared, const std::string& bytes, size_t chunk = 0) {
    TTableResult result;
    TTableChecker checker(declared, result);
    if (chunk == 0) chunk = bytes.size() + 1;
    for (size_t at = 0; at < bytes.size(); at += chunk)
        checker.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
    checker.Finish();
    return result;
}

// Flattens the record count and each kept problem into one line, so results from different
// chunkings compare with a single EXPECT_EQ and print readably when they differ.
std::string Describe(const TTableResult& result) {
    std::string text = std::to_string(result.Records) + " records;";
    for (const auto& p : result.Problems.Kept)
        text += " [" + p.Kind + " " + std::to_string(p.Record) + "/" + std::to_string(p.Column) + " " + p.Message + "]";
    return text;
}

// Four columns: Nr and Text are alphanumeric, Datum is DD.MM.YYYY, and Betrag is numeric with at
// most 2 decimals.
const TTableDeclaration kMixed = Table({Column("Nr"), Column("Datum", TColumnType::Date, "DD.MM.YYYY"), Column("Text"),
                                        Column("Betrag", TColumnType::Numeric, "2")});

// Every way of cutting the bytes gives the same result as reading them in one piece: delimiters, quotes, doubled
// encapsulators, multi-byte characters and values split across chunks.
TEST(TableChecker, ChunkBoundariesDoNotChangeTheResult) {
    TTableDeclaration utf8 = kMixed;
    utf8.Charset = TCharset::Utf8;
    // Record 1 has a quoted text holding a delimiter, doubled encapsulators and CR LF, and
    // 1.234,56 is valid. Record 3 has 12,345, three decimals. Record 4 leaves date and amount
    // empty. Record 5 has five values and no final CR LF.
    std::string bytes =
        "1;01.02.2026;\"a;\"\"b\"\"\r\nc\";1.234,56\r\n"
        "2;29.02.2026;Gr\xC3\xB6\xC3\x9F"
        "e;-0,5\r\n"
        "3;31.12.1999;\"\";12,345\r\n"
        "4;;\xE2\x82\xAC;\r\n"
        "5;01.01.2026;x;1,2;zu viel";
    TTableResult whole = Check(utf8, bytes);
    EXPECT_EQ(whole.Records, 5);
    ASSERT_EQ(whole.Problems.Total, 3) << Describe(whole);
    EXPECT_EQ(whole.Problems.Kept[0].Kind, kind::kDate);  // 2026 is no leap year
    EXPECT_EQ(whole.Problems.Kept[0].Record, 2);
    EXPECT_EQ(whole.Problems.Kept[1].Kind, kind::kNumeric);
    EXPECT_EQ(whole.Problems.Kept[1].Record, 3);
    EXPECT_EQ(whole.Problems.Kept[2].Kind, kind::kColumnCount);
    EXPECT_EQ(whole.Problems.Kept[2].Record, 5);
    // Chunks of 1, 2 and 3 bytes cut through every multi-byte character, doubled encapsulator and
    // CR LF pair in the input.
    for (size_t chunk : {1, 2, 3, 5, 7}) EXPECT_EQ(Describe(Check(utf8, bytes, chunk)), Describe(whole)) << chunk;
}

// Values longer than a block still reach their check whole.
TEST(TableChecker, ValueAcrossBlocks) {
    // Column gets no format for Betrag, so its Accuracy keeps the declaration's default.
    TTableDeclaration table = Table({Column("Text"), Column("Betrag", TColumnType::Numeric)});
    std::string text(200000, 'x');
    // Each 200000-character value spans about 49 chunks of 4096 bytes, the first quoted and the
    // second not. The grouped 1.000.000,25 must be accepted as one number.
    TTableResult result = Check(table, "\"" + text + "\";1.000.000,25\r\n" + text + ";12\r\n", 4096);
    EXPECT_EQ(result.Records, 2);
    EXPECT_EQ(result.Problems.Total, 0) << Describe(result);
}

struct StructureCase {
    const char* Name;
    std::string Bytes;
    const char* Kind;  // nullptr: no problem
    int64_t Record;
    int Column;
};

void PrintTo(const StructureCase& c, std::ostream* os) { *os << c.Name; }

class TableStructure : public ::testing::TestWithParam<StructureCase> {};

// When a kind is set, the fault must be the only problem. Its column is counted from 1, and
// problems about a whole record carry column 0.
TEST_P(TableStructure, FindsTheFaultAt) {
    const StructureCase& c = GetParam();
    TTableResult result = Check(kMixed, c.Bytes);
    if (!c.Kind) {
        EXPECT_EQ(result.Problems.Total, 0) << Describe(result);
        return;
    }
    ASSERT_EQ(result.Problems.Total, 1) << Describe(result);
    EXPECT_EQ(result.Problems.Kept[0].Kind, c.Kind);
    EXPECT_EQ(result.Problems.Kept[0].Record, c.Record);
    EXPECT_EQ(result.Problems.Kept[0].Column, c.Column);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableStructure,
    ::testing::Values(StructureCase{"EmptyValuesAreMissingNotWrong", "1;;;\r\n", nullptr, 0, 0},
                      StructureCase{"LastRecordWithoutDelimiter", "1;;;\r\n2;;;", nullptr, 0, 0},
                      StructureCase{"UnterminatedQuote", "1;;;\r\n2;;\"offen;1\r\n", kind::kQuoting, 2, 3},
                      StructureCase{"TextAfterClosingQuote", "1;;\"a\"b;1\r\n", kind::kQuoting, 1, 3},
                      StructureCase{"TooFewColumns", "1;;;\r\n2;;\r\n", kind::kColumnCount, 2, 0},
                      StructureCase{"LoneLineFeedIsNoRecordDelimiter", "1;;x\n;;;\r\n", kind::kColumnCount, 1, 0},
                      StructureCase{"UnassignedAnsiByte", "1;;a\x81;\r\n", kind::kEncoding, 1, 3},
                      StructureCase{"AnsiUmlautsAreFine",
                                    "1;;Gr\xF6\xDF"
                                    "e;\r\n",
                                    nullptr, 0, 0},
                      StructureCase{"GroupingInTheWrongPlace", "1;;;12.34\r\n", kind::kNumeric, 1, 4},
                      StructureCase{"TimeInADateColumn", "1;01.02.2026 10:00;;\r\n", kind::kDate, 1, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TableChecker, RecordsBeforeFromAreNotData) {
    TTableDeclaration table = kMixed;
    // FirstRecord 3 makes the header and the comment line skipped lines. The comment line has only
    // one value yet causes no column-count problem, and only the third line counts as a record.
    table.FirstRecord = 3;
    TTableResult result = Check(table, "Nr;Datum;Text;Betrag\r\nKommentar\r\n1;01.02.2026;x;1,5\r\n");
    EXPECT_EQ(result.Records, 1);
    EXPECT_EQ(result.Problems.Total, 0) << Describe(result);
}

TEST(TableChecker, Utf16WithByteOrderMark) {
    TTableDeclaration table = kMixed;
    table.Charset = TCharset::Utf16;
    // Writes a byte order mark and then each UTF-16 code unit in the chosen byte order. The
    // checker must detect the order from the mark.
    auto utf16 = [](const std::u16string& text, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t unit : text) {
            char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    for (bool bigEndian : {false, true}) {
        // Chunks of 3 bytes split code units and the surrogate pair of the emoji across Feed
        // calls.
        TTableResult good = Check(table, utf16(u"1;01.02.2026;Gr\u00F6\u00DFe \U0001F600;1,5\r\n", bigEndian), 3);
        EXPECT_EQ(good.Records, 1);
        EXPECT_EQ(good.Problems.Total, 0) << Describe(good);
        // A high surrogate followed by ';' instead of a low surrogate must be an encoding problem
        // in column 3, in either byte order.
        TTableResult lone = Check(table, utf16(u"1;;a\xD800;\r\n", bigEndian));
        ASSERT_EQ(lone.Problems.Total, 1) << Describe(lone);
        EXPECT_EQ(lone.Problems.Kept[0].Kind, kind::kEncoding);
        EXPECT_EQ(lone.Problems.Kept[0].Column, 3);
    }
}

TEST(TableChecker, FixedLengthRecords) {
    TTableDeclaration table;
    table.FixedLength = true;
    table.Charset = TCharset::Utf8;
    table.RecordLength = 20;
    TColumnDeclaration nr = Column("Nr"), date = Column("Datum", TColumnType::Date, "DD.MM.YYYY"),
                       amount = Column("Betrag", TColumnType::Numeric, "2");
    // From is a 1-based character position, so the columns cover 1 to 4, 5 to 14 and 15 to 20.
    nr.From = 1, nr.Length = 4;
    date.From = 5, date.Length = 10;
    amount.From = 15, amount.Length = 6;
    table.Columns = {nr, date, amount};
    // The first record starts with a two-byte character, so it is 21 bytes long but 20 characters.
    // Record length is therefore counted in characters, not bytes.
    std::string good =
        "\xC3\x84"
        "00101.02.2026  1,50\r\n"  // "Ä001": 4 characters
        "0002           -2,00\r\n";
    TTableResult ok = Check(table, good, 3);
    EXPECT_EQ(ok.Records, 2);
    EXPECT_EQ(ok.Problems.Total, 0) << Describe(ok);

    // Record 1 has 31.04, an impossible date. Record 2 ends in "  1,5", so it is 19 characters
    // long and yields a record-length problem instead of column checks. Record 3 has " 1,505",
    // three decimals in column 3.
    TTableResult bad = Check(table, "000131.04.2026  1,50\r\n000201.02.2026  1,5\r\n000301.02.2026 1,505\r\n");
    ASSERT_EQ(bad.Problems.Total, 3) << Describe(bad);
    EXPECT_EQ(bad.Problems.Kept[0].Kind, kind::kDate);
    EXPECT_EQ(bad.Problems.Kept[1].Kind, kind::kRecordLength);
    EXPECT_EQ(bad.Problems.Kept[1].Record, 2);
    EXPECT_EQ(bad.Problems.Kept[2].Kind, kind::kNumeric);
    EXPECT_EQ(bad.Problems.Kept[2].Column, 3);
}

TEST(TableChecker, ProblemsBeyondTheFirstTwentyAreCounted) {
    std::string bytes;
    // Each record has "x" in the Datum column, so every one of the 50 records gives a Date
    // problem. Total counts all 50, while Kept stops at kProblemsKept.
    for (int i = 0; i < 50; ++i) bytes += "1;x;;\r\n";
    TTableResult result = Check(kMixed, bytes);
    EXPECT_EQ(result.Problems.Total, 50);
    EXPECT_EQ(result.Problems.Kept.size(), static_cast<size_t>(kProblemsKept));
}

TEST(TableChecker, SymbolTheCharsetCannotHoldIsADeclarationProblem) {
    TTableDeclaration table = kMixed;
    table.ColumnDelimiter = "\xE2\x86\x92";  // an arrow: not in Windows-1252
    // Only one problem may result, so a delimiter the charset cannot hold is reported once for the
    // declaration rather than as column-count problems in the data.
    TTableResult result = Check(table, "1;;;\r\n");
    ASSERT_EQ(result.Problems.Total, 1);
    EXPECT_EQ(result.Problems.Kept[0].Kind, kind::kDeclaration);
}

}  // namespace
