/*
 * Prints an archive's directory as a fixed-width table: a header, one row per entry, then totals
 * and the archive comment if there is one. Each row shows sizes, the rate saved, method,
 * encryption, DOS date and time, and the stored name. ListArchive walks the entries with FindFirst
 * and FindNext on "*.*". It takes sizes, rate and date from the search item, and method, algorithm
 * and name from the matching directory item. The helpers each format one column.
 */
#include "cli/listing.h"

#include <cstdio>

#include "engine/directory/dir_manager.h"
#include "rtl/codepages.h"
#include "rtl/strings.h"

namespace cli {

namespace {

using namespace zipengine;

std::string Printf(const char* format, auto... values) {
    char buffer[256];
    // Output longer than 255 characters is truncated. Row appends the name after formatting, so
    // long names are never cut.
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// Percentage saved, as the engine rates an entry: 100 for nothing to store, never below 0.
double RateOf(int64_t packed, int64_t size) {
    // An empty entry or total counts as 100 percent saved.
    if (size <= 0) return 100.0;
    // Packed 20 of 100 gives 80; packed 120 of 100 gives -20, which is clamped to 0.
    double rate = (1.0 - static_cast<double>(packed) / static_cast<double>(size)) * 100.0;
    return rate < 0 ? 0 : rate;
}

std::string Row(int64_t size, int64_t packed, double rate, const std::string& method, const std::string& encryption,
                const std::string& stamp, const std::string& name) {
    return Printf("%12lld %12lld %4.0f%% %-9s %-11s %-19s ", static_cast<long long>(size),
                  static_cast<long long>(packed), rate, method.c_str(), encryption.c_str(), stamp.c_str()) +
           name;
}

}  // namespace

// Numbers without a name here are printed in decimal.
std::string MethodName(uint16_t method) {
    switch (method) {
        case 0: return "Stored";
        case 1: return "Shrunk";
        case 6: return "Implode";
        case 8: return "Deflate";
        case 9: return "Deflate64";
        case 12: return "BZip2";
        case 14: return "LZMA";
        case 93: return "Zstd";
        case 95: return "XZ";
        case 98: return "PPMd";
        case 99: return "AES";
        default: return std::to_string(method);
    }
}

std::string EncryptionKind(bool encrypted, TZACryptoAlgorithm algorithm) {
    if (!encrypted) return "-";
    switch (algorithm) {
        case caAES_128: return "AES-128";
        case caAES_192: return "AES-192";
        case caAES_256: return "AES-256";
        // Every algorithm other than the three AES sizes is shown as traditional encryption.
        default: return "traditional";
    }
}

std::string DosDateTimeText(uint16_t dosDate, uint16_t dosTime) {
    // DOS date bits: year since 1980 in 9-15, month in 5-8, day in 0-4. DOS time bits: hour in
    // 11-15, minute in 5-10, seconds halved in 0-4, hence the doubling.
    return Printf("%04d-%02d-%02d %02d:%02d:%02d", 1980 + (dosDate >> 9), (dosDate >> 5) & 0x0F, dosDate & 0x1F,
                  dosTime >> 11, (dosTime >> 5) & 0x3F, (dosTime & 0x1F) * 2);
}

std::string ArchiveTextToUtf8(const std::string& bytes) {
    // When decoding the bytes as UTF-8 and encoding them again gives the same bytes, they are kept
    // as UTF-8. Otherwise they are converted from the ANSI code page.
    if (rtl::ToUtf8(rtl::FromUtf8(bytes)) == bytes) return bytes;
    return rtl::ToUtf8(rtl::AnsiToUnicode(bytes));
}

int ListArchive(TZABaseArchiver& archiver, const std::string& archiveName, std::ostream& out) {
    out << "Archive: " << archiveName << "\n"
        << Printf("%12s %12s %5s %-9s %-11s %-19s %s\n", "Size", "Packed", "Ratio", "Method", "Encryption",
                  "Date       Time", "Name")
        << std::string(12, '-') << ' ' << std::string(12, '-') << " ----- --------- ----------- "
        << std::string(19, '-') << " ----\n";

    TZADirArray& directory = archiver.DirManager()->CDir;
    int count = 0;
    int64_t totalSize = 0, totalPacked = 0;
    TZAArchiveItem item;
    for (bool found = archiver.FindFirst(u"*.*", item, DefaultSearchAttr, u""); found;
         found = archiver.FindNext(item)) {
        // The directory item holds the stored name as it is and, for AES entries, the real method behind 99.
        const TDirItem& entry = directory.ItemsPtr(item.Handle.ItemNo);
        out << Row(item.UncompressedSize, item.CompressedSize, item.CompressionRate,
                   MethodName(entry.CompressionMethod), EncryptionKind(item.Encrypted, entry.ZAEncryptionAlgorithm),
                   DosDateTimeText(item.LastModFileDate, item.LastModFileTime), rtl::ToUtf8(entry.Name))
            << "\n";
        ++count;
        totalSize += item.UncompressedSize;
        totalPacked += item.CompressedSize;
    }

    // The totals line takes its rate from RateOf over the sums, so an archive without entries
    // shows 100%.
    out << std::string(12, '-') << ' ' << std::string(12, '-') << " -----" << std::string(43, ' ') << "----\n"
        << Printf("%12lld %12lld %4.0f%%", static_cast<long long>(totalSize), static_cast<long long>(totalPacked),
                  RateOf(totalPacked, totalSize))
        << std::string(43, ' ') << count << (count == 1 ? " entry" : " entries") << "\n";
    std::string comment = archiver.Comment();
    if (!comment.empty()) out << "Comment: " << ArchiveTextToUtf8(comment) << "\n";
    // Returns the number of rows listed.
    return count;
}

}  // namespace cli
