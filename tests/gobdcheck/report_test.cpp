// The German report and the JSON for scripts.
#include "gobdcheck/report.h"

#include <gtest/gtest.h>

namespace {

using namespace gobdcheck;

// Builds a result with the index found and one checked table per count, all named "T" and without
// problems, so only the record counts and any problems added later shape the verdict.
TCheckResult WithTables(std::vector<int64_t> records) {
    TCheckResult result;
    result.IndexFound = true;
    for (int64_t count : records) {
        TTableResult table;
        table.Name = "T";
        table.Checked = true;
        table.Records = count;
        result.Tables.push_back(table);
    }
    return result;
}

TEST(Report, VerdictLines) {
    // 1000 + 234 = 1234 is printed with a dot as the thousands separator. One table and one record
    // take the singular forms.
    EXPECT_EQ(VerdictLine(WithTables({1000, 234})), "Export vollständig: 2 Tabellen, 1.234 Datensätze geprüft.");
    EXPECT_EQ(VerdictLine(WithTables({1})), "Export vollständig: 1 Tabelle, 1 Datensatz geprüft.");
    TCheckResult one = WithTables({5});
    one.Tables[0].Problems.Add({kind::kFileMissing, 0, 0, "", "fehlt"});
    EXPECT_EQ(VerdictLine(one), "Export unvollständig: 1 Problem.");
    TCheckResult many = WithTables({5, 5});
    // 1500 table problems plus one export problem give 1.501 in the verdict. The count must
    // therefore include problems beyond those a list keeps.
    for (int i = 0; i < 1500; ++i) many.Tables[1].Problems.Add({kind::kDate, i + 2, 3, "Datum", "kein Datum"});
    many.Problems.Add({kind::kUndeclaredFile, 0, 0, "", "x"});
    EXPECT_EQ(VerdictLine(many), "Export unvollständig: 1.501 Probleme.");
    // A default result has IndexFound false, which selects the not-checked verdict.
    EXPECT_EQ(VerdictLine(TCheckResult{}), "Kein GoBD-Export (index.xml fehlt) – nicht geprüft.");
}

TEST(Report, TextListsTheFirstTwentyProblemsThenACount) {
    TCheckResult result = WithTables({30});
    result.Tables[0].File = "daten/t.csv";
    // The problems fall on records 2 to 26. Listing the first twenty shows records 2 to 21, so 21
    // must appear, 22 must not, and 25 - 20 = 5 are summarized.
    for (int i = 0; i < 25; ++i) result.Tables[0].Problems.Add({kind::kDate, i + 2, 3, "Datum", "kein Datum"});
    std::string text = ReportText(result, "export");
    // rfind with position 0 matches only at the start, so the verdict must be the report's first
    // line.
    EXPECT_EQ(text.rfind("Export unvollständig: 25 Probleme.\n", 0), 0u) << text;
    EXPECT_NE(text.find("Tabelle „T“ (daten/t.csv): 30 Datensätze\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Problem: Datensatz 2, Spalte 3 „Datum“: kein Datum\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Datensatz 21, Spalte 3"), std::string::npos) << text;
    EXPECT_EQ(text.find("Datensatz 22, Spalte 3"), std::string::npos) << text;
    EXPECT_NE(text.find("  … und 5 weitere Probleme\n"), std::string::npos) << text;
}

TEST(Report, JsonEscapesAndMarksMissingValues) {
    TCheckResult result = WithTables({2});
    result.Tables[0].Name = "Zitat \"x\"\\y\x01";
    // Column 0 and an empty column name must come out as JSON null, not as 0 and "".
    result.Tables[0].Problems.Add({kind::kColumnCount, 2, 0, "", "3 Spalten statt 2"});
    // A byte that cannot begin a UTF-8 sequence must be replaced by the three bytes expected at
    // the end, not copied into the JSON.
    result.UndeclaredFiles.push_back("bad\xFFname");
    std::string json = ReportJson(result, "e");
    EXPECT_NE(json.find("\"name\": \"Zitat \\\"x\\\"\\\\y\\u0001\""), std::string::npos) << json;
    EXPECT_NE(json.find("{\"kind\": \"column-count\", \"record\": 2, \"column\": null, \"columnName\": null"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"complete\": false"), std::string::npos) << json;
    EXPECT_NE(json.find("\"problemCount\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"bad\xEF\xBF\xBDname\""), std::string::npos) << json;
}

}  // namespace
