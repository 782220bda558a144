// Rebuilding the directory from the local headers, for archives whose central directory cannot be used.
#include <limits>
#include <string>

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
constexpr int64_t Zip64DescriptorSize = 24;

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
        if (complete && header.extraLength <= MaxLocalExtraLength &&
            CompressedSizeOf(reader, position, header) < size)
            AddRebuiltItem(reader, position, header, oemAllowed, descriptors);
        // The scan also walks through each entry's own data.
        position = nextHeader(position + 4);
    }
    // Local headers were there, but none made an entry: a damaged archive, not an empty one.
    if (CDir.Count() == 0) throw EZAException(errInvalidArchive, nullptr);
    CentralDirOffset = size;
}

int64_t TZADirManager::CompressedSizeOf(TDirReader& reader, int64_t position, const TZAZipLocalHeader& header) {
    if (header.compSize != 0xFFFFFFFF) return header.compSize;
    // The zip64 block of the local header holds both sizes, the uncompressed one first.
    std::string extra(header.extraLength, '\0');
    reader.SetPosition(position + TZAZipLocalHeader::Size + header.nameLength);
    reader.ReadBuffer(extra.data(), header.extraLength);
    const auto* p = reinterpret_cast<const uint8_t*>(extra.data());
    for (size_t at = 0; at + 4 <= extra.size(); at += 4 + GetLE16(p + at + 2)) {
        const size_t length = GetLE16(p + at + 2);
        const size_t sizeAt = header.unCompSize == 0xFFFFFFFF ? 8 : 0;
        if (GetLE16(p + at) == Zip64ExtraFieldID && at + 4 + length <= extra.size() && sizeAt + 8 <= length) {
            const uint64_t value = GetLE64(p + at + 4 + sizeAt);
            return value > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                          : int64_t(value);
        }
    }
    return std::numeric_limits<int64_t>::max();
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
    cd.externalAttr = rtl::faArchive;  // a folder is known by its name's trailing separator, below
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
    const std::u16string& name = CDir.ItemsPtr(index).Name;
    if (!name.empty() && (name.back() == u'/' || name.back() == u'\\')) cd.externalAttr = rtl::faDirectory;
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
            if (item.bHugeFile && cd.compSize == 0xFFFFFFFF && size - found >= Zip64DescriptorSize) {
                // The zip64 form: 8-byte sizes.
                uint8_t wide[Zip64DescriptorSize];
                TDirReader wideReader(stream, found, Zip64DescriptorSize);
                wideReader.ReadBuffer(wide, sizeof wide);
                item.Zip64ExtInfo.compSize = static_cast<int64_t>(GetLE64(wide + 8));
                item.Zip64ExtInfo.uncompSize = static_cast<int64_t>(GetLE64(wide + 16));
            } else {
                cd.compSize = descriptor.compSize;
                cd.unCompSize = descriptor.unCompSize;
            }
        }
    }

    // A local header at or beyond 4 GiB keeps its full position in the zip64 value.
    if (position >= 0xFFFFFFFF) {
        cd.relOffsetLH = 0xFFFFFFFF;
        item.Zip64ExtInfo.relOffsetLH = position;
    }
}

}  // namespace zipengine
