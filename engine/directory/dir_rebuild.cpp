// Rebuilding the directory from the local headers, for archives whose central directory cannot be used.
#include <limits>

#include "engine/archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/directory/dir_reader.h"
#include "engine/directory/name_decoding.h"
#include "engine/errors.h"
#include "rtl/files.h"
#include "rtl/streams.h"

namespace zipengine {

namespace {

constexpr int64_t ScanWindow = 64 * 1024;
constexpr uint16_t MaxLocalExtraLength = 260;

constexpr int32_t errInvalidArchive = 35;
constexpr int32_t errCannotOpenVolumes = 44;

}  // namespace

void TZADirManager::RebuildDir() {
    CDir.Clear();
    if (SpanningMode() != smNone) throw EZAException(errCannotOpenVolumes, nullptr);

    rtl::TStream& stream = *FCompressedStream;
    const int64_t size = stream.Size();
    TSignatureFinder headers(stream, ZipLocalHeaderSignature, ScanWindow);
    TSignatureFinder descriptors(stream, ZipDataDescriptorSignature, ScanWindow);
    TDirReader reader(stream, 0, ScanWindow);
    // A header counts only with its 30 fixed bytes inside the stream.
    auto nextHeader = [&](int64_t from) {
        int64_t found = headers.Find(from);
        return found >= 0 && size - found >= TZAZipLocalHeader::Size ? found : -1;
    };

    int64_t position = nextHeader(0);
    if (position < 0) throw EZAException(errInvalidArchive, nullptr);
    // Names are OEM-converted only when the end-record search read a record with its signature.
    const bool oemAllowed = FSearchRecord.signature == ZipCentralDirEndSignature && OEMFileNames();
    while (position >= 0) {
        uint8_t raw[TZAZipLocalHeader::Size];
        reader.SetPosition(position);
        reader.ReadBuffer(raw, sizeof raw);
        TZAZipLocalHeader header = TZAZipLocalHeader::Parse(raw);
        // A header whose name or extra area is cut off by the end of the stream (a truncated archive) is no
        // entry: its data are gone, and reading it would end the whole rebuild with a read error.
        const bool complete =
            size - (position + TZAZipLocalHeader::Size) >= int64_t(header.nameLength) + header.extraLength;
        if (complete && int64_t(header.compSize) < size && header.extraLength <= MaxLocalExtraLength)
            AddRebuiltItem(reader, position, header, oemAllowed, descriptors);
        // The scan also walks through each entry's own data.
        position = nextHeader(position + 4);
    }
    CentralDirOffset = size;
}

void TZADirManager::AddRebuiltItem(TDirReader& reader, int64_t position, const TZAZipLocalHeader& header,
                                   bool oemAllowed, TSignatureFinder& descriptors) {
    rtl::TStream& stream = *FCompressedStream;
    const int64_t size = stream.Size();
    int32_t index = CDir.Count();
    CDir.SetCount(index + 1);
    TDirItem& item = CDir.ItemsPtr(index);
    item = TDirItem{};  // a reused slot must not pass on an older item's name or blocks

    TZAZipCentralDir& cd = item.CentralDir;
    cd.signature = header.signature;
    cd.versionMadeBy = header.extractVersion;
    cd.extractVersion = header.extractVersion;
    cd.genPurposeFlag = header.genPurposeFlag;
    cd.compMethod = header.compMethod;
    cd.lastModTime = header.lastModTime;
    cd.lastModDate = header.lastModDate;
    cd.crc32 = header.crc32;
    cd.compSize = header.compSize;
    cd.unCompSize = header.unCompSize;
    cd.nameLength = header.nameLength;
    cd.extraLength = header.extraLength;
    item.CompressionMethod = header.compMethod;
    const bool holdsData = header.unCompSize != 0 || (header.genPurposeFlag & gpfDataDescriptor);
    cd.externalAttr = holdsData ? rtl::faArchive : rtl::faDirectory;
    cd.relOffsetLH = static_cast<uint32_t>(position);
    if ((header.genPurposeFlag & gpfEncrypted) && header.extractVersion < NoZipEncryptionVersion)
        item.ZAEncryptionAlgorithm = caPkzipClassic;

    const int64_t nameStart = position + TZAZipLocalHeader::Size;
    std::string stored;
    if (header.nameLength > 0 && size - nameStart >= header.nameLength) {
        stored.resize(header.nameLength);
        reader.SetPosition(nameStart);
        reader.ReadBuffer(stored.data(), header.nameLength);
    }
    const bool oem = oemAllowed && !(header.genPurposeFlag & gpfUtf8);
    CDir.SetItemName(index, stored.empty() ? std::u16string() : DecodeRebuiltEntryName(stored, oem));
    if (header.extraLength > 0) {
        reader.SetPosition(nameStart + header.nameLength);
        ReadExtraFields(reader, index, header.extraLength, stored);
    }

    if (header.genPurposeFlag & gpfDataDescriptor) {
        int64_t found = descriptors.Find(position);
        if (found >= 0 && size - found >= TZAZipDataDescriptor::Size) {
            uint8_t raw[TZAZipDataDescriptor::Size];
            TDirReader descriptorReader(stream, found, TZAZipDataDescriptor::Size);
            descriptorReader.ReadBuffer(raw, sizeof raw);
            TZAZipDataDescriptor descriptor = TZAZipDataDescriptor::Parse(raw);
            cd.crc32 = descriptor.crc32;
            cd.compSize = descriptor.compSize;
            cd.unCompSize = descriptor.unCompSize;
        }
    }

    // A local header at or beyond 4 GiB keeps its full position in the zip64 value.
    if (position >= 0xFFFFFFFF) {
        cd.relOffsetLH = 0xFFFFFFFF;
        item.Zip64ExtInfo.relOffsetLH = position;
    }
}

}  // namespace zipengine
