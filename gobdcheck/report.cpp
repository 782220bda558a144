/*
 * Turns a TCheckResult into German text and into JSON. Both start from VerdictLine. The text gives
 * the export's own problems and notes, then a block per table. The JSON writes the same data as
 * nested objects, with every string passed through JsonString. Problem lists show only the kept
 * problems; the text adds a line counting the rest, and the JSON carries the totals in
 * problemCount.
 */
#include "gobdcheck/report.h"

#include <cstdio>

#include "gobdcheck/charset.h"

namespace gobdcheck {

namespace {

// Thousands grouped with ".", as German text writes them.
std::string GermanNumber(int64_t value) {
    // Example: 1234567 gives the digits "1234567"; dots go before index 1 (6 remaining, 6 % 3 ==
    // 0) and index 4 (3 remaining), giving "1.234.567".
    std::string digits = std::to_string(value < 0 ? -value : value), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
        grouped += digits[i];
    }
    return (value < 0 ? "-" : "") + grouped;
}

std::string Counted(int64_t count, const char* one, const char* many) {
    // Only exactly 1 takes the singular, so 0 reads "0 Probleme".
    return GermanNumber(count) + " " + (count == 1 ? one : many);
}

std::string ProblemLine(const TProblem& problem) {
    std::string where;
    // Zero or less means the problem has no position. Example: record 1500, column 3 named
    // "Betrag" gives "  Problem: Datensatz 1.500, Spalte 3 „Betrag“: " followed by the message.
    // The column number is written without grouping.
    if (problem.Record > 0) where = "Datensatz " + GermanNumber(problem.Record);
    if (problem.Column > 0) {
        where += ", Spalte " + std::to_string(problem.Column);
        if (!problem.ColumnName.empty()) where += " „" + problem.ColumnName + "“";
    }
    return "  Problem: " + (where.empty() ? "" : where + ": ") + problem.Message + "\n";
}

void AppendProblems(std::string& text, const TProblemList& problems) {
    for (const auto& problem : problems.Kept) text += ProblemLine(problem);
    // Example: Total 120 with 100 kept adds "  … und 20 weitere Probleme".
    int64_t rest = problems.Total - static_cast<int64_t>(problems.Kept.size());
    if (rest > 0) text += "  … und " + Counted(rest, "weiteres Problem", "weitere Probleme") + "\n";
}

void AppendNotes(std::string& text, const std::vector<std::string>& notes) {
    for (const auto& note : notes) text += "  Hinweis: " + note + "\n";
}

// Names from the export may carry bytes that are not UTF-8; they are shown as U+FFFD so the JSON stays valid.
std::string JsonString(const std::string& raw) {
    std::string text = ToDisplayText(raw, TCharset::Utf8);
    std::string out = "\"";
    // Bytes of 0x80 and above are copied unchanged, so the UTF-8 text passes through as it is.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// A record or column of 0 or less is written as null, meaning the problem has no position.
std::string JsonNumberOrNull(int64_t value) { return value > 0 ? std::to_string(value) : "null"; }

std::string JsonStrings(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + JsonString(texts[i]);
    return out + "]";
}

std::string JsonProblems(const TProblemList& problems, const std::string& indent) {
    // An empty list is written compactly as "[]".
    if (problems.Kept.empty()) return "[]";
    std::string out = "[\n";
    for (size_t i = 0; i < problems.Kept.size(); ++i) {
        const TProblem& p = problems.Kept[i];
        out += indent + "  {\"kind\": " + JsonString(p.Kind) + ", \"record\": " + JsonNumberOrNull(p.Record) +
               ", \"column\": " + JsonNumberOrNull(p.Column) +
               ", \"columnName\": " + (p.ColumnName.empty() ? "null" : JsonString(p.ColumnName)) +
               ", \"message\": " + JsonString(p.Message) + "}" + (i + 1 < problems.Kept.size() ? ",\n" : "\n");
    }
    return out + indent + "]";
}

std::string JsonTable(const TTableResult& table) {
    // Table objects sit inside the "tables" array, so their fields are indented six spaces.
    const std::string in = "      ";
    return "    {\n" + in + "\"name\": " + JsonString(table.Name) + ",\n" + in + "\"url\": " + JsonString(table.Url) +
           ",\n" + in + "\"file\": " + (table.File.empty() ? "null" : JsonString(table.File)) + ",\n" + in +
           "\"checked\": " + (table.Checked ? "true" : "false") + ",\n" + in +
           "\"records\": " + std::to_string(table.Records) + ",\n" + in +
           "\"expectedRecords\": " + (table.ExpectedRecords ? std::to_string(*table.ExpectedRecords) : "null") + ",\n" +
           in + "\"problemCount\": " + std::to_string(table.Problems.Total) + ",\n" + in +
           "\"problems\": " + JsonProblems(table.Problems, in) + ",\n" + in + "\"notes\": " + JsonStrings(table.Notes) +
           "\n    }";
}

}  // namespace

std::string VerdictLine(const TCheckResult& result) {
    // The checks run in order: a missing index first, then completeness, and otherwise the total
    // of all problems.
    if (!result.IndexFound) return "Kein GoBD-Export (index.xml fehlt) – nicht geprüft.";
    if (result.Complete()) {
        return "Export vollständig: " + Counted(static_cast<int64_t>(result.Tables.size()), "Tabelle", "Tabellen") +
               ", " + Counted(result.RecordCount(), "Datensatz", "Datensätze") + " geprüft.";
    }
    return "Export unvollständig: " + Counted(result.ProblemCount(), "Problem", "Probleme") + ".";
}

std::string ReportText(const TCheckResult& result, const std::string& exportName) {
    std::string text = VerdictLine(result) + "\n\n";
    text += "Export: " + exportName + "\n";
    // Without an index, the text holds only the verdict and the export name.
    if (!result.IndexFound) return text;
    text += "Beschreibung: " + result.IndexFile;
    if (!result.DtdFile.empty()) text += " (DTD " + result.DtdFile + ")";
    text += "\n";
    AppendProblems(text, result.Problems);
    AppendNotes(text, result.Notes);
    if (!result.Tables.empty()) text += "\n";
    for (const auto& table : result.Tables) {
        text += "Tabelle " + (table.Name.empty() ? std::string() : "„" + table.Name + "“ ") + "(" +
                (table.File.empty() ? table.Url : table.File) + "): ";
        text += table.Checked ? Counted(table.Records, "Datensatz", "Datensätze") : std::string("nicht geprüft");
        text += "\n";
        AppendProblems(text, table.Problems);
        AppendNotes(text, table.Notes);
    }
    return text;
}

std::string ReportJson(const TCheckResult& result, const std::string& exportName) {
    std::string out = "{\n";
    out += "  \"export\": " + JsonString(exportName) + ",\n";
    out += "  \"gobdExport\": " + std::string(result.IndexFound ? "true" : "false") + ",\n";
    out += "  \"complete\": " + std::string(result.Complete() ? "true" : "false") + ",\n";
    out += "  \"verdict\": " + JsonString(VerdictLine(result)) + ",\n";
    out += "  \"problemCount\": " + std::to_string(result.ProblemCount()) + ",\n";
    out += "  \"recordCount\": " + std::to_string(result.RecordCount()) + ",\n";
    out += "  \"indexFile\": " + (result.IndexFile.empty() ? "null" : JsonString(result.IndexFile)) + ",\n";
    out += "  \"dtdFile\": " + (result.DtdFile.empty() ? "null" : JsonString(result.DtdFile)) + ",\n";
    out += "  \"problems\": " + JsonProblems(result.Problems, "  ") + ",\n";
    out += "  \"notes\": " + JsonStrings(result.Notes) + ",\n";
    out += "  \"undeclaredFiles\": " + JsonStrings(result.UndeclaredFiles) + ",\n";
    out += "  \"tables\": [";
    for (size_t i = 0; i < result.Tables.size(); ++i) out += (i ? ",\n" : "\n") + JsonTable(result.Tables[i]);
    // An empty table list closes on the same line as "[", giving "[]".
    out += result.Tables.empty() ? "]\n" : "\n  ]\n";
    return out + "}\n";
}

}  // namespace gobdcheck
