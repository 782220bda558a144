// Archives as real tools write them that a plain reading of the records gets wrong, each with the files that
// extracting it must give. The engine tests and the gobd-unzip tests extract the same table.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "crafted_archive.h"

namespace dirtest {

struct OddArchive {
    const char* what;
    std::string bytes;
    std::map<std::string, std::string> files;  // every file the extraction leaves, by path below the destination
    int failed = 0;                            // entries that fail
};

inline std::vector<OddArchive> OddArchives() {
    std::vector<OddArchive> table;

    // A module file: a 4-byte "JM" header, offsets counted after it, CRC and sizes in data descriptors.
    std::vector<Entry> module = {File("classes/module-info.class", "module info"),
                                 File("classes/a/B.class", std::string(3000, 'b')), File("conf/", "")};
    module[2].externalAttr = 0x10;
    for (Entry& e : module) e.dataDescriptor = true;
    table.push_back({"module file",
                     std::string("JM\x01\x00", 4) + Build(module),
                     {{"classes/module-info.class", "module info"}, {"classes/a/B.class", std::string(3000, 'b')}}});

    // Two archives joined end to end: the directory found is the second one's.
    table.push_back({"joined archives",
                     Build({File("first.txt", "of the first")}) +
                         Build({File("second.txt", "of the second"), File("sub/more.txt", "more")}),
                     {{"second.txt", "of the second"}, {"sub/more.txt", "more"}}});

    // Names as tools on Linux and macOS store them: UTF-8 without the flag; and a Unicode Path block beside a
    // code page name, as Info-ZIP writes it.
    Entry pathNamed = File("\x81"
                           "ber.txt",
                           "path block");
    pathNamed.centralExtra = ExtraBlock(0x7075, "\x01" + LE32(Crc(pathNamed.name)) + "\xC3\xBC" "ber.txt");
    table.push_back({"UTF-8 names",
                     Build({File("gr\xC3\xBC\xC3\x9F"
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
                     Build({File("a.txt", "A"), File("", "nameless"), File("b.txt", "B")}),
                     {{"a.txt", "A"}, {"b.txt", "B"}},
                     1});

    // A single file whose end record names disk 3: a stray record, read from the local headers.
    std::string stray = Build({File("a.txt", "A"), File("d/b.txt", "B")});
    stray.replace(stray.rfind("PK\x05\x06") + 4, 4, std::string("\x03\x00\x03\x00", 4));
    table.push_back({"stray end record", stray, {{"a.txt", "A"}, {"d/b.txt", "B"}}});

    return table;
}

}  // namespace dirtest
