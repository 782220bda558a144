// Archives as real tools write them that a plain reading of the records gets wrong, each with the files that
// extracting it must give. The engine tests and the gobd-unzip tests extract the same table.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"

namespace testsupport {

struct OddArchive {
    const char* what;
    std::string bytes;
    std::map<std::string, std::string> files;  // every file the extraction leaves, by path below the destination
    int failed = 0;                            // entries that fail
};

inline std::vector<OddArchive> OddArchives() {
    std::vector<OddArchive> table;

    // A module file: a 4-byte "JM" header, offsets counted after it, CRC and sizes in data descriptors.
    std::vector<CraftedEntry> module = {StoredEntry("classes/module-info.class", "module info"),
                                        StoredEntry("classes/a/B.class", std::string(3000, 'b')),
                                        StoredEntry("conf/", "")};
    module[2].externalAttr = 0x10;
    for (CraftedEntry& e : module) e.dataDescriptor = true;
    table.push_back({"module file",
                     std::string("JM\x01\x00", 4) + BuildZip(module),
                     {{"classes/module-info.class", "module info"}, {"classes/a/B.class", std::string(3000, 'b')}}});

    // Two archives joined end to end: the directory found is the second one's.
    table.push_back({"joined archives",
                     BuildZip({StoredEntry("first.txt", "of the first")}) +
                         BuildZip({StoredEntry("second.txt", "of the second"), StoredEntry("sub/more.txt", "more")}),
                     {{"second.txt", "of the second"}, {"sub/more.txt", "more"}}});

    // Names as tools on Linux and macOS store them: UTF-8 without the flag; and a Unicode Path block beside a
    // code page name, as Info-ZIP writes it.
    CraftedEntry pathNamed = StoredEntry(
        "\x81"
        "ber.txt",
        "path block");
    pathNamed.centralExtra = ExtraBlock(0x7075, "\x01" + LE32(Crc32Of(pathNamed.name)) +
                                                    "\xC3\xBC"
                                                    "ber.txt");
    table.push_back({"UTF-8 names",
                     BuildZip({StoredEntry("gr\xC3\xBC\xC3\x9F"
                                           "e.txt",
                                           "greetings"),
                               pathNamed}),
                     {{"gr\xC3\xBC\xC3\x9F"
                       "e.txt",
                       "greetings"},
                      {"\xC3\xBC"
                       "ber.txt",
                       "path block"}}});

    // An entry without a name between two good ones: it fails alone.
    table.push_back({"entry without a name",
                     BuildZip({StoredEntry("a.txt", "A"), StoredEntry("", "nameless"), StoredEntry("b.txt", "B")}),
                     {{"a.txt", "A"}, {"b.txt", "B"}},
                     1});

    // A single file whose end record names disk 3: a stray record, read from the local headers.
    std::string stray = BuildZip({StoredEntry("a.txt", "A"), StoredEntry("d/b.txt", "B")});
    stray.replace(stray.rfind("PK\x05\x06") + 4, 4, std::string("\x03\x00\x03\x00", 4));
    table.push_back({"stray end record", stray, {{"a.txt", "A"}, {"d/b.txt", "B"}}});

    return table;
}

// Zip bombs: directory entries that decode the stored data of others again. Each gives the files its real
// entries hold; every other entry fails.
inline std::vector<OddArchive> OverlappingArchives() {
    std::vector<OddArchive> table;
    // 256 directory entries point at one deflated entry of 4 MiB of zeros: 1 GiB from about 20 KB. The real
    // entry is the one whose name the local header carries, wherever it stands in the directory.
    {
        const std::string zeros(4 << 20, '\0');
        const std::string packed = RawDeflate(zeros, 9);
        std::string local = LE32(0x04034B50) + LE16(20) + LE16(0) + LE16(8) + LE16(0) + LE16(0x5021) +
                            LE32(Crc32Of(zeros)) + LE32(uint32_t(packed.size())) + LE32(uint32_t(zeros.size())) +
                            LE16(8) + LE16(0) + "real.bin" + packed;
        std::string central;
        const int count = 256;
        for (int i = 0; i < count; ++i) {
            const std::string name = i == 100 ? "real.bin" : "copy" + std::to_string(i) + ".bin";
            central += LE32(0x02014B50) + LE16(20) + LE16(20) + LE16(0) + LE16(8) + LE16(0) + LE16(0x5021) +
                       LE32(Crc32Of(zeros)) + LE32(uint32_t(packed.size())) + LE32(uint32_t(zeros.size())) +
                       LE16(uint16_t(name.size())) + LE16(0) + LE16(0) + LE16(0) + LE16(0) + LE32(0x20) + LE32(0) +
                       name;
        }
        std::string bomb = local + central + LE32(0x06054B50) + LE16(0) + LE16(0) + LE16(count) + LE16(count) +
                           LE32(uint32_t(central.size())) + LE32(uint32_t(local.size())) + LE16(0);
        table.push_back({"one local header for 256 entries", bomb, {{"real.bin", zeros}}, count - 1});
    }
    // Entries whose data run over the next entry's header: both fail; an entry of its own still extracts.
    {
        std::string zip = BuildZip({StoredEntry("outer.txt", std::string(200, 'o')), StoredEntry("inner.txt", "inner"),
                                    StoredEntry("own.txt", "own")});
        const size_t outer = zip.find("PK\x01\x02");
        zip.replace(outer + 20, 4, LE32(210));  // outer's compressed size reaches over inner's header
        zip.replace(outer + 24, 4, LE32(210));
        table.push_back({"data over the next header", zip, {{"own.txt", "own"}}, 2});
    }
    // The same, seen only when the local header is read: its extra area moves the data over the next header.
    {
        std::string zip =
            BuildZip({StoredEntry("outer.txt", std::string(200, 'o'), 0, ExtraBlock(0x7777, std::string(36, 'x'))),
                      StoredEntry("inner.txt", "inner"), StoredEntry("own.txt", "own")});
        const size_t outer = zip.find("PK\x01\x02");
        zip.replace(outer + 20, 4, LE32(220));  // 30 + 9 + 220 stays before inner's header, 30 + 9 + 40 + 220 not
        zip.replace(outer + 24, 4, LE32(220));
        table.push_back({"data over the next header behind a local extra area", zip, {{"own.txt", "own"}}, 2});
    }
    return table;
}

}  // namespace testsupport
