// Throughput of the export check on one generated table of 1 GB (by default), on one core.
//
//   check_bench [--mb=N] [--file]
//
// Without --file the table's bytes are generated in memory and streamed into the table check, which measures the
// checker alone. With --file a whole export (index.xml, DTD, the table) is written to a temporary folder and
// checked through the folder source, as gobd-unzip check does with a folder (reading includes the page cache).
// Peak memory is printed before and after the check, to show that it does not grow with the table.
// Other arguments (such as Google Benchmark's filters from bench/run.sh) are ignored.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "gobdcheck/export_checker.h"
#include "gobdcheck/folder_source.h"
#include "gobdcheck/report.h"
#include "gobdcheck/table_checker.h"

namespace {

namespace fs = std::filesystem;
using gobdcheck::TColumnDeclaration;
using gobdcheck::TColumnType;

// Columns of a point-of-sale sales table: receipt, date, time, till, clerk, article, quantity, unit price,
// gross amount, tax rate, payment.
gobdcheck::TTableDeclaration SalesTable() {
    gobdcheck::TTableDeclaration table;
    table.Name = "Umsätze";
    table.Url = "umsaetze.csv";
    table.Charset = gobdcheck::TCharset::Utf8;
    auto column = [](const char* name, TColumnType type, int accuracy = -1, const char* format = "") {
        TColumnDeclaration c;
        c.Name = name;
        c.Type = type;
        c.Accuracy = accuracy;
        c.DateFormat = format;
        return c;
    };
    table.Columns = {column("Bonnummer", TColumnType::AlphaNumeric),
                     column("Datum", TColumnType::Date, -1, "DD.MM.YYYY"),
                     column("Uhrzeit", TColumnType::AlphaNumeric),
                     column("Kasse", TColumnType::AlphaNumeric),
                     column("Bediener", TColumnType::AlphaNumeric),
                     column("Artikelnummer", TColumnType::AlphaNumeric),
                     column("Menge", TColumnType::Numeric),
                     column("Einzelpreis", TColumnType::Numeric, 2),
                     column("Betrag brutto", TColumnType::Numeric, 2),
                     column("Steuersatz", TColumnType::Numeric),
                     column("Zahlart", TColumnType::AlphaNumeric)};
    return table;
}

// An amount in cents as the table writes it: "1.234,50".
std::string GermanAmount(long cents) {
    std::string digits = std::to_string(cents / 100), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
        grouped += digits[i];
    }
    char decimals[8];
    std::snprintf(decimals, sizeof decimals, ",%02ld", cents % 100);
    return grouped + decimals;
}

// 16 MiB of distinct, valid records; the table is this block repeated.
std::string RecordBlock() {
    static const char* const kClerks[] = {"\"Anna K.\"", "\"Mehmet Y.\"", "\"Jürgen Öztürk\"", "\"Zoë; Aushilfe\""};
    static const char* const kPayments[] = {"Bar", "EC-Karte", "Kreditkarte", "\"Gutschein\""};
    std::mt19937 random(7);
    std::string block;
    block.reserve(16u << 20);
    char line[256];
    for (long receipt = 100000; block.size() < (16u << 20) - 256; ++receipt) {
        long cents = static_cast<long>(random() % 500000);
        int quantity = 1 + static_cast<int>(random() % 9);
        int n = std::snprintf(line, sizeof line, "%ld;%02d.%02d.2026;%02d:%02d:00;K%d;%s;%d;%d;%s;%s;%d;%s\r\n",
                              receipt, 1 + static_cast<int>(random() % 28), 1 + static_cast<int>(random() % 12),
                              static_cast<int>(random() % 24), static_cast<int>(random() % 60),
                              1 + static_cast<int>(random() % 4), kClerks[random() % 4],
                              1000 + static_cast<int>(random() % 9000), quantity, GermanAmount(cents).c_str(),
                              GermanAmount(cents * quantity).c_str(), random() % 2 ? 19 : 7, kPayments[random() % 4]);
        block.append(line, static_cast<size_t>(n));
    }
    return block;
}

// CPU seconds of this process: with other work on the machine, wall time overstates the check's cost.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakMemoryKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void Report(const char* what, int64_t bytes, double seconds, double cpuSeconds, const gobdcheck::TTableResult& table,
            long before) {
    std::printf("%s: %.1f MB, %lld records, %lld problems\n", what, bytes / 1e6, static_cast<long long>(table.Records),
                static_cast<long long>(table.Problems.Total));
    std::printf("  wall %.2f s = %.1f MB/s; CPU %.2f s = %.1f MB/s; peak memory %ld KiB before, %ld KiB after\n",
                seconds, bytes / 1e6 / seconds, cpuSeconds, bytes / 1e6 / cpuSeconds, before, PeakMemoryKiB());
    for (const auto& problem : table.Problems.Kept)
        std::printf("  record %lld column %d: %s\n", static_cast<long long>(problem.Record), problem.Column,
                    problem.Message.c_str());
}

void CheckInMemory(int64_t target, const std::string& block) {
    gobdcheck::TTableDeclaration table = SalesTable();
    gobdcheck::TTableResult result;
    long before = PeakMemoryKiB();
    auto start = std::chrono::steady_clock::now();
    double cpuStart = CpuSeconds();
    int64_t fed = 0;
    {
        gobdcheck::TTableChecker checker(table, result);
        // Chunks of 1 MiB, as the folder source and the engine's decoder hand them over; whole blocks, so that
        // the table ends with a whole record.
        while (fed < target)
            for (size_t at = 0; at < block.size(); at += 1 << 20) {
                size_t size = std::min<size_t>(1 << 20, block.size() - at);
                checker.Feed(block.data() + at, size);
                fed += static_cast<int64_t>(size);
            }
        checker.Finish();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report("table check, in memory", fed, seconds, CpuSeconds() - cpuStart, result, before);
}

void CheckFolder(int64_t target, const std::string& block) {
    fs::path folder = fs::temp_directory_path() / ("check-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path sample = fs::path(ZE_SOURCE_DIR) / "examples" / "sample-export";
    fs::copy_file(sample / "gdpdu-01-09-2004.dtd", folder / "gdpdu-01-09-2004.dtd");
    std::ifstream in(sample / "index.xml", std::ios::binary);
    std::string index((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the sales table: the other two are dropped from the description.
    size_t first = index.find("    <Table>"), last = index.rfind("    <Table>");
    index.erase(first, last - first);
    size_t url = index.find("daten/umsaetze.csv");
    index.replace(url, std::strlen("daten/umsaetze.csv"), "umsaetze.csv");
    index.replace(index.find("<From>2</From>"), std::strlen("<From>2</From>"), "<From>1</From>");
    std::ofstream(folder / "index.xml", std::ios::binary) << index;
    int64_t written = 0;
    {
        std::ofstream out(folder / "umsaetze.csv", std::ios::binary);
        for (; written < target; written += static_cast<int64_t>(block.size())) out << block;
    }
    long before = PeakMemoryKiB();
    auto start = std::chrono::steady_clock::now();
    double cpuStart = CpuSeconds();
    gobdcheck::TFolderSource source(folder);
    gobdcheck::TCheckResult result = gobdcheck::CheckExport(source);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpuSeconds = CpuSeconds() - cpuStart;
    fs::remove_all(folder);
    std::printf("%s\n", gobdcheck::VerdictLine(result).c_str());
    if (!result.Tables.empty()) Report("export check, folder", written, seconds, cpuSeconds, result.Tables[0], before);
}

}  // namespace

int main(int argc, char** argv) {
    int64_t megabytes = 1024;
    bool file = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--mb=", 5) == 0) megabytes = std::atoll(argv[i] + 5);
        if (std::strcmp(argv[i], "--file") == 0) file = true;
    }
    std::string block = RecordBlock();
    int64_t target = megabytes << 20;
    if (file)
        CheckFolder(target, block);
    else
        CheckInMemory(target, block);
    return 0;
}
