// Crafted ZIP archives for the directory tests: extra blocks, flags, comments, zip64 records, a stub in front,
// and end records whose fields deliberately disagree with the rest.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/archiver.h"
#include "engine/directory/dir_manager.h"
#include "rtl/streams.h"

namespace dirtest {

inline std::string LE16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
inline std::string LE32(uint32_t v) { return LE16(uint16_t(v)) + LE16(uint16_t(v >> 16)); }
inline std::string LE64(uint64_t v) { return LE32(uint32_t(v)) + LE32(uint32_t(v >> 32)); }

inline uint32_t Crc(const std::string& data) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

inline std::string ExtraBlock(uint16_t id, const std::string& data) {
    return LE16(id) + LE16(uint16_t(data.size())) + data;
}

// A "NUCX" name block's data.
inline std::string NucxData(const std::u16string& name) {
    std::string s = "NUCX" + LE32(uint32_t(name.size()));
    for (char16_t c : name) s += LE16(c);
    return s;
}

struct Entry {
    std::string name;
    std::string data;  // stored as it is
    uint16_t flags = 0;
    uint16_t extractVersion = 20;
    uint16_t method = 0;
    std::string centralExtra;
    std::string localExtra;
    std::string comment;
    uint32_t externalAttr = 0x20;
    uint16_t dosTime = 0x6000;
    uint16_t dosDate = 0x5021;
    // Sizes and offset as all-ones markers with their values in a zip64 block of the central header.
    bool zip64 = false;
    // CRC and sizes 0 in the local header (flag bit 3) and a data descriptor after the data.
    bool dataDescriptor = false;
    // Central header fields recorded differently from the truth.
    std::optional<uint32_t> centralCompSize, centralUnCompSize, centralOffset;
    std::optional<uint16_t> centralDiskStart;
};

inline Entry File(std::string name, std::string data, uint16_t flags = 0, std::string localExtra = {}) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.flags = flags;
    e.localExtra = std::move(localExtra);
    return e;
}

struct Layout {
    std::string stub;                   // bytes in front of the archive
    bool offsetsFromFileStart = false;  // offsets count from the file's start, not the archive proper's
    std::string comment;
    std::optional<uint16_t> commentLength;    // recorded length, when it should differ from the comment's
    std::optional<uint16_t> entryCount;       // recorded 16-bit counts
    bool zip64 = false;                       // zip64 end record and locator (16-bit count 0xFFFF)
    std::optional<uint64_t> locatorOffset;    // where the locator says the zip64 end record is
    std::optional<uint64_t> zip64EntryCount;  // recorded 64-bit counts
    bool reverseCentral = false;              // central headers in the opposite order of the local ones
};

namespace detail {
inline void Put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, uint16_t(v));
    Put16(s, uint16_t(v >> 16));
}
}  // namespace detail

inline std::string Build(const std::vector<Entry>& entries, const Layout& layout = {}) {
    using detail::Put16;
    using detail::Put32;
    const uint64_t base = layout.offsetsFromFileStart ? layout.stub.size() : 0;
    const uint32_t marker = 0xFFFFFFFF;
    std::string body, central, header;
    for (const Entry& e : entries) {
        const uint64_t offset = base + body.size();
        const uint32_t crc = Crc(e.data);
        const auto size = uint32_t(e.data.size());
        const auto flags = uint16_t(e.flags | (e.dataDescriptor ? 0x0008 : 0));
        Put32(body, 0x04034B50);
        for (uint16_t v : {e.extractVersion, flags, e.method, e.dosTime, e.dosDate}) Put16(body, v);
        for (uint32_t v : {crc, size, size}) Put32(body, e.dataDescriptor ? 0 : v);
        Put16(body, uint16_t(e.name.size()));
        Put16(body, uint16_t(e.localExtra.size()));
        body += e.name;
        body += e.localExtra;
        body += e.data;
        if (e.dataDescriptor) body += LE32(0x08074B50) + LE32(crc) + LE32(size) + LE32(size);

        std::string extra = e.centralExtra;
        if (e.zip64) extra = ExtraBlock(0x0001, LE64(size) + LE64(size) + LE64(offset)) + extra;
        header.clear();
        Put32(header, 0x02014B50);
        for (uint16_t v : {uint16_t(20), e.extractVersion, flags, e.method, e.dosTime, e.dosDate}) Put16(header, v);
        Put32(header, crc);
        Put32(header, e.centralCompSize.value_or(e.zip64 ? marker : size));
        Put32(header, e.centralUnCompSize.value_or(e.zip64 ? marker : size));
        for (size_t v : {e.name.size(), extra.size(), e.comment.size()}) Put16(header, uint16_t(v));
        Put16(header, e.centralDiskStart.value_or(0));
        Put16(header, 0);
        Put32(header, e.externalAttr);
        Put32(header, e.centralOffset.value_or(e.zip64 ? marker : uint32_t(offset)));
        header += e.name;
        header += extra;
        header += e.comment;
        if (layout.reverseCentral)
            central.insert(0, header);
        else
            central += header;
    }
    const uint64_t centralOffset = base + body.size();
    std::string zip = layout.stub + body + central;
    uint16_t count16 = layout.entryCount.value_or(uint16_t(entries.size()));
    if (layout.zip64) {
        const uint64_t zip64EndOffset = base + body.size() + central.size();
        zip += LE32(0x06064B50) + LE64(44) + LE16(45) + LE16(45) + LE32(0) + LE32(0) +
               LE64(layout.zip64EntryCount.value_or(entries.size())) +
               LE64(layout.zip64EntryCount.value_or(entries.size())) + LE64(central.size()) + LE64(centralOffset);
        zip += LE32(0x07064B50) + LE32(0) + LE64(layout.locatorOffset.value_or(zip64EndOffset)) + LE32(1);
        count16 = layout.entryCount.value_or(0xFFFF);
    }
    zip += LE32(0x06054B50) + LE16(0) + LE16(0) + LE16(count16) + LE16(count16) + LE32(uint32_t(central.size())) +
           LE32(layout.zip64 ? marker : uint32_t(centralOffset)) +
           LE16(layout.commentLength.value_or(uint16_t(layout.comment.size()))) + layout.comment;
    return zip;
}

// A directory manager over an archive held in memory (an application stream: no volume switching).
struct Loaded {
    explicit Loaded(const std::string& bytes, bool openCorrupted = true) {
        arc.SetOpenCorruptedArchives(openCorrupted);
        stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        stream.SetPosition(0);
        dm = std::make_unique<zipengine::TZADirManager>(&stream, false, &arc);
    }
    zipengine::TZipArchiver arc;
    rtl::TMemoryStream stream;
    std::unique_ptr<zipengine::TZADirManager> dm;
};

// The same over a file.
struct LoadedFile {
    explicit LoadedFile(const std::u16string& path, bool openCorrupted = true) : stream(path, rtl::fmOpenRead) {
        arc.SetOpenCorruptedArchives(openCorrupted);
        dm = std::make_unique<zipengine::TZADirManager>(&stream, false, &arc);
    }
    zipengine::TZipArchiver arc;
    rtl::TFileStream stream;
    std::unique_ptr<zipengine::TZADirManager> dm;
};

}  // namespace dirtest
