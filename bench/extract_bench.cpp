// End-to-end extraction speed of the engine next to the peer tools on the same archives, in the same run:
// a large deflated entry, a large AES-256 entry and many small AES-256 entries. The archives are made by zip and
// 7-Zip in a temporary folder at start and removed at the end.
//
//   extract_bench [--mb=N] [--small=N] [--rounds=N]
//   (defaults: 200 MB for the large entries, 2000 small entries of 4 KiB, best of 3 rounds)
// Other arguments (such as the ones bench/run.sh passes to every program) are ignored.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/archiver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Used both when 7-Zip makes the AES archives and by every tool that extracts them.
constexpr const char* Password = "bench-password";

struct Settings {
    int64_t largeMB = 200;
    int smallCount = 2000;
    int rounds = 3;
};

Settings ParseArguments(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // rfind(prefix, 0) == 0 tests for a prefix. atoll and atoi read a non-numeric value as 0,
        // and only rounds is raised to at least 1.
        if (a.rfind("--mb=", 0) == 0) s.largeMB = std::atoll(a.c_str() + 5);
        if (a.rfind("--small=", 0) == 0) s.smallCount = std::atoi(a.c_str() + 8);
        if (a.rfind("--rounds=", 0) == 0) s.rounds = std::max(1, std::atoi(a.c_str() + 9));
    }
    return s;
}

int Run(const std::string& command) {
    // The output of every command is discarded. The result is the shell's exit status, or -1 when
    // the shell did not exit normally, such as when it was killed by a signal.
    int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string SevenZip() {
    // The first name that command -v finds; an empty string means none was found, which main
    // treats as 7-Zip missing.
    for (const char* c : {"7zz", "7z", "7za"})
        if (Run(std::string("command -v ") + c) == 0) return c;
    return "";
}

// Compressible text of the given size: words of a register file, in random order.
void WriteText(const fs::path& path, int64_t size, unsigned seed) {
    static const char* words[] = {"Umsatz;",     "Beleg ", "Kasse\n", "19,00;", "Steuer ",     "Artikel;",
                                  "2026-01-01;", "Bon ",   "Storno;", "7,00;",  "Z-Bericht\n", "Zahlart Bar;"};
    std::mt19937 gen(seed);
    std::ofstream out(path, std::ios::binary);
    std::string block;
    int64_t written = 0;
    while (written < size) {
        block.clear();
        while (block.size() < (1u << 20)) block += words[gen() % 12];
        // The last write is cut short, so the file holds exactly size bytes.
        const int64_t n = std::min<int64_t>(int64_t(block.size()), size - written);
        out.write(block.data(), n);
        written += n;
    }
}

// Each round starts with an empty destination, so no tool finds files from the previous round. The
// fastest round is kept, and the first failure returns -1.
double BestSeconds(int rounds, const fs::path& dest, const std::function<bool()>& extract) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        fs::remove_all(dest);
        fs::create_directories(dest);
        const auto start = Clock::now();
        if (!extract()) return -1;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    fs::remove_all(dest);
    return best;
}

bool ExtractWithEngine(const fs::path& archive, const fs::path& dest) {
    zipengine::TZipArchiver arc;
    int failures = 0;
    // Any entry that fails is counted and aborts the extraction, so a run with one bad entry
    // reports failure.
    arc.OnProcessFileFailure = [&](zipengine::TZABaseArchiver*, const std::u16string&, zipengine::TZAProcessOperation,
                                   int32_t, int32_t, const std::u16string&, zipengine::TZAAction& action) {
        ++failures;
        action = zipengine::fxaAbort;
    };
    arc.SetFileName(archive.u16string());
    arc.SetPassword(Password);
    arc.SetBaseDir(dest.u16string());
    arc.OpenArchive(0);
    // Overwrites without asking; the destination is emptied before each round in any case.
    arc.Options().SetOverwriteMode(zipengine::omAlways);
    arc.ExtractFiles(u"*.*", zipengine::DefaultSearchAttr, u"");
    arc.CloseArchive();
    return failures == 0;
}

struct Case {
    std::string label;
    fs::path archive;
    int64_t bytes;  // uncompressed
    bool unzipCan;  // the unzip of this machine reads traditional encryption and deflate, not AES
};

void Report(const std::string& tool, double seconds, int64_t bytes) {
    if (seconds < 0)
        std::printf("  %-10s failed\n", tool.c_str());
    else
        std::printf("  %-10s %8.3f s  %9.1f MB/s\n", tool.c_str(), seconds, double(bytes) / 1e6 / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress lines show up at once when piped
    const Settings settings = ParseArguments(argc, argv);
    const std::string sevenZip = SevenZip();
    if (sevenZip.empty() || Run("command -v zip") != 0) {
        std::fprintf(stderr, "extract_bench needs zip and 7-Zip\n");
        return 1;
    }
    const bool haveUnzip = Run("command -v unzip") == 0;

    // mkdtemp replaces the Xs in place, so pattern then holds the new folder's path.
    char pattern[] = "/tmp/ze-extract-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    const fs::path src = root / "src";
    fs::create_directories(src / "small");

    std::printf("preparing archives in %s ...\n", root.c_str());
    // MB means 10^6 bytes here, as in the MB/s of the report.
    const int64_t largeBytes = settings.largeMB * 1000 * 1000;
    WriteText(src / "large.txt", largeBytes, 1);
    std::mt19937 gen(2);
    for (int i = 0; i < settings.smallCount; ++i) {
        std::string bytes(4096, '\0');
        // Every seventh byte is random and the rest follow a cycle of 23 letters, mixing repeated
        // text with random bytes.
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = (k % 7 == 0) ? char(gen()) : char('a' + (k % 23));
        std::ofstream(src / "small" / ("f" + std::to_string(i) + ".dat"), std::ios::binary) << bytes;
    }
    // Each command starts in the source folder, so entries are stored as large.txt and small/...,
    // relative to it.
    const std::string in = "cd '" + src.string() + "' && ";
    const std::string pw = std::string(" -p") + Password + " ";
    // && stops at the first command that fails, leaving made false.
    bool made = Run(in + "zip -q ../deflated.zip large.txt") == 0 &&
                Run(in + sevenZip + " a -tzip -mem=AES256" + pw + "../aes-large.zip large.txt") == 0 &&
                Run(in + sevenZip + " a -tzip -mem=AES256" + pw + "../aes-small.zip small") == 0;
    if (!made) {
        std::fprintf(stderr, "could not make the archives\n");
        fs::remove_all(root);
        return 1;
    }

    // unzipCan is false for both AES cases, so their unzip row is printed as n/a.
    const std::vector<Case> cases = {
        {"large deflated entry", root / "deflated.zip", largeBytes, true},
        {"large AES-256 entry (deflated)", root / "aes-large.zip", largeBytes, false},
        {std::to_string(settings.smallCount) + " small AES-256 entries", root / "aes-small.zip",
         int64_t(settings.smallCount) * 4096, false},
    };
    std::printf("best of %d rounds, MB = 10^6 bytes of extracted data\n", settings.rounds);
    const fs::path dest = root / "out";
    for (const Case& c : cases) {
        std::printf("%s (%.1f MB, archive %.1f MB)\n", c.label.c_str(), double(c.bytes) / 1e6,
                    double(fs::file_size(c.archive)) / 1e6);
        Report("engine", BestSeconds(settings.rounds, dest, [&] { return ExtractWithEngine(c.archive, dest); }),
               c.bytes);
        if (haveUnzip && c.unzipCan)
            Report("unzip",
                   BestSeconds(settings.rounds, dest,
                               [&] {
                                   // -o overwrites without prompting; -P gives the password on the
                                   // command line.
                                   return Run("unzip -qq -o -P " + std::string(Password) + " '" + c.archive.string() +
                                              "' -d '" + dest.string() + "'") == 0;
                               }),
                   c.bytes);
        else
            std::printf("  %-10s n/a (no AES support)\n", "unzip");
        Report(sevenZip,
               BestSeconds(settings.rounds, dest,
                           [&] {
                               // -y answers every prompt with yes, and -o takes the folder joined
                               // directly to the flag. pw has a space on both sides, so it fits
                               // between the neighbouring words of the command.
                               return Run(sevenZip + " x -y" + pw + "-o'" + dest.string() + "' '" + c.archive.string() +
                                          "'") == 0;
                           }),
               c.bytes);
    }
    // Removes the sources, the archives and the output folder together.
    fs::remove_all(root);
    return 0;
}
