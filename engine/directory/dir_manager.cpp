/*
 * Loads an archive's central directory into CDir. LoadDir scans the file tail backward for the end
 * record, follows the zip64 locator and record when they are present, then reads every central
 * header, switching volumes for a spanned archive. It then adjusts local header offsets for data
 * in front of the archive and builds the span table used by CheckEntrySpan. When no usable
 * directory is found, RebuildDir runs, and so it does after a failed header read if
 * OpenCorruptedArchives allows it. FSearchRecord, CentralDirEnd, the zip64 records, FZip64 and
 * CentralDirOffset are set by earlier steps and read by later ones, so the steps depend on their
 * order.
 */
#include "engine/directory/dir_manager.h"

#include <algorithm>
#include <limits>

#include "engine/archiver.h"
#include "engine/crypto/crc32.h"
#include "engine/directory/dir_reader.h"
#include "engine/directory/name_decoding.h"
#include "engine/errors.h"
#include "rtl/exceptions.h"
#include "rtl/files.h"
#include "rtl/streams.h"

namespace zipengine {

namespace {

// The tail scanned for the end record: room for the record followed by a comment of the largest
// 16-bit length.
constexpr int64_t EndRecordSearchSize = 65600;
// The central directory is read forward in pieces of this size: large enough for few reads, small beside the
// directory items themselves.
constexpr int64_t DirectoryChunk = 256 * 1024;
// The buffer size of both the signature finder and the reader in DetectStub.
constexpr int64_t StubSearchWindow = 64 * 1024;

// Reads exactly count bytes at position; false when the stream does not hold them.
bool ReadAt(rtl::TStream& stream, int64_t position, uint8_t* buffer, int64_t count) {
    // The bounds are checked by subtraction, so a huge count cannot overflow; a short read loops,
    // and a read returning zero or less fails.
    if (position < 0 || stream.Size() - position < count) return false;
    stream.SetPosition(position);
    int64_t total = 0;
    while (total < count) {
        int64_t got = stream.Read(buffer + total, count - total);
        if (got <= 0) return false;
        total += got;
    }
    return true;
}

// Whether the end record candidate at C (the record already parsed) passes the checks of the search.
bool IsPlausibleEndRecord(const TZAZipCentralDirEnd& r, int64_t C, int64_t streamSize) {
    int64_t recordEnd = C + TZAZipCentralDirEnd::Size;
    if (r.startDiskNumber > r.diskNumber) return false;
    if (r.entriesOnDisk > r.entriesCentralDir) return false;
    // A directory that starts on an earlier volume of a split archive may be larger than this last volume.
    const bool directoryOnThisVolume = r.startDiskNumber == r.diskNumber;
    if (directoryOnThisVolume && r.centralDirSize != 0xFFFFFFFF && int64_t(r.centralDirSize) >= recordEnd) return false;
    if (r.startDiskNumber == r.diskNumber && r.offsetStartDir != 0xFFFFFFFF &&
        !(int64_t(r.offsetStartDir) < recordEnd - int64_t(r.centralDirSize)))
        return false;
    return r.commentLength <= streamSize - recordEnd;
}

// Zip64 fields are present only for header fields holding their all-ones marker; a field that would run past
// the block is taken as absent, and so is everything after it.
void ParseZip64Block(const TZAExtraFieldDataBlock& block, const TZAZipCentralDir& header, TZAZip64ExtendedInfo& info) {
    const uint8_t* data = block.pData.data();
    uint32_t position = 0;
    auto fits = [&](uint32_t width) {
        bool inside = position + width <= block.dataSize;
        position += width;
        return inside;
    };
    auto take64 = [&](int64_t& field) {
        uint32_t at = position;
        if (fits(8)) field = static_cast<int64_t>(GetLE64(data + at));
    };
    auto take32 = [&](uint32_t& field) {
        uint32_t at = position;
        if (fits(4)) field = GetLE32(data + at);
    };
    if (header.unCompSize == 0xFFFFFFFF) take64(info.uncompSize);
    if (header.compSize == 0xFFFFFFFF) take64(info.compSize);
    if (header.relOffsetLH == 0xFFFFFFFF) take64(info.relOffsetLH);
    if (header.diskNumberStart == 0xFFFF) take32(info.diskNumberStart);
}

// The AES block: key strength at offset 4 and the actual compression method at 5; shorter blocks are ignored.
void ApplyAESBlock(const TZAExtraFieldDataBlock& block, TDirItem& item) {
    // The length check covers the strength byte at 4 and the method at 5 and 6. An unknown
    // strength leaves the algorithm as it is, but the compression method is still replaced.
    if (block.dataSize < 7) return;
    switch (block.pData[4]) {
        case 1: item.ZAEncryptionAlgorithm = caAES_128; break;
        case 2: item.ZAEncryptionAlgorithm = caAES_192; break;
        case 3: item.ZAEncryptionAlgorithm = caAES_256; break;
        default: break;
    }
    item.CompressionMethod = GetLE16(block.pData.data() + 5);
}

// A 64-bit value that has no meaning as a signed stream position maps to -1, which no read accepts.
int64_t AsPosition(uint64_t value) {
    // For example, 2^63 maps to -1, which ReadAt and the directory reader reject.
    return value > uint64_t(std::numeric_limits<int64_t>::max()) ? -1 : int64_t(value);
}

}  // namespace

TZADirManager::TZADirManager(rtl::TStream* Stream, bool bCreate, TZABaseArchiver* Arc)
    : FCompressedStream(Stream),
      FCreate(bCreate),
      FIsCustomStream(Arc == nullptr || Stream != Arc->FCompressedStream),
      FArc(Arc) {
    ResetDirectory();
    if (bCreate && FArc) FArc->FVolumeNumberInfo.SetFirstVolume(true);
}

TZADirManager::~TZADirManager() = default;

// Without an archiver the defaults are: OEM names, corrupted archives may be opened, and no
// spanning.
bool TZADirManager::OEMFileNames() const { return FArc ? FArc->FOptions.OEMFileNames() : true; }
bool TZADirManager::OpenCorruptedArchives() const { return FArc ? FArc->FOpenCorruptedArchives : true; }
TZASpanningMode TZADirManager::SpanningMode() const { return FArc ? FArc->FSpanningMode : smNone; }
bool TZADirManager::UsesVolumes() const { return SpanningMode() != smNone && !FIsCustomStream; }

// Leaves an end record that holds only its signature and forgets any stub.
void TZADirManager::ResetDirectory() {
    CDir.SetCount(0);
    FSpans.Clear();
    CentralDirEnd = TZAZipCentralDirEnd{};
    CentralDirEnd.signature = ZipCentralDirEndSignature;
    StubSize = 0;
}

int32_t TZADirManager::FirstVolumeNumber() const {
    // 0xFFFF means the value is in the zip64 record; without zip64 it falls back to 0.
    if (CentralDirEnd.startDiskNumber != 0xFFFF) return CentralDirEnd.startDiskNumber;
    return FZip64 ? static_cast<int32_t>(Zip64CentralDirEnd.startDiskNumber) : 0;
}

int32_t TZADirManager::LastVolumeNumber() const {
    if (CentralDirEnd.diskNumber != 0xFFFF) return CentralDirEnd.diskNumber;
    // The locator counts disks, so with 3 disks the last volume is 2.
    return FZip64 ? static_cast<int32_t>(Zip64CentralDirEndLocator.totalNumberOfDisks - 1) : 0;
}

int32_t TZADirManager::EntryVolumeNumber(const TDirItem& item) const {
    if (item.CentralDir.diskNumberStart != 0xFFFF) return item.CentralDir.diskNumberStart;
    return FZip64 ? static_cast<int32_t>(item.Zip64ExtInfo.diskNumberStart) : 0;
}

bool TZADirManager::FindCentralDirEnd(int64_t& position) {
    // The comment and FSearchRecord are cleared first; FSearchRecord keeps the last candidate
    // parsed even when the search fails, and HasCentralDirEnd copies it.
    position = -1;
    ArchiveComment.clear();
    FSearchRecord = TZAZipCentralDirEnd{};
    rtl::TStream& stream = *FCompressedStream;
    int64_t size = stream.Size();
    int64_t windowSize = std::min(size, EndRecordSearchSize);
    if (windowSize < 4) return false;
    std::vector<uint8_t> window(static_cast<size_t>(windowSize));
    if (!ReadAt(stream, size - windowSize, window.data(), windowSize)) return false;
    int64_t windowStart = size - windowSize;
    // The scan runs backward, so the latest plausible record wins; the comment of an accepted
    // candidate lies inside the window, because the window ends at the stream's end.
    for (int64_t i = windowSize - 1; i >= 3; --i) {
        if (window[i] != 0x06 || window[i - 1] != 0x05 || window[i - 2] != 0x4B || window[i - 3] != 0x50) continue;
        int64_t candidate = windowStart + i - 3;
        if (size - candidate < TZAZipCentralDirEnd::Size) continue;
        const uint8_t* record = window.data() + (i - 3);
        FSearchRecord = TZAZipCentralDirEnd::Parse(record);
        if (!IsPlausibleEndRecord(FSearchRecord, candidate, size)) continue;
        position = candidate;
        const uint8_t* comment = record + TZAZipCentralDirEnd::Size;
        ArchiveComment.assign(reinterpret_cast<const char*>(comment), FSearchRecord.commentLength);
        return true;
    }
    return false;
}

bool TZADirManager::HasCentralDirEnd() {
    int64_t position;
    bool found = FindCentralDirEnd(position);
    CentralDirEnd = FSearchRecord;
    // A missing record is still accepted when corrupted archives may be opened.
    return found || OpenCorruptedArchives();
}

void TZADirManager::SwitchToVolume(int32_t volumeNumber, int32_t lastVolumeNumber) {
    FArc->OpenVolume(volumeNumber, lastVolumeNumber);
    FCompressedStream = FArc->FCompressedStream;
    // The archiver replaces the stream, so any reference to the old stream is stale from here on.
    FCompressedStream->SetPosition(0);
}

void TZADirManager::LoadDir() {
    ResetDirectory();
    FZip64 = false;
    CentralDirOffset = 0;

    int64_t P;
    if (!FindCentralDirEnd(P)) {
        RebuildDir();
        return;
    }
    CentralDirEnd = FSearchRecord;
    rtl::TStream& stream = *FCompressedStream;

    // The zip64 locator sits right before the end record; it is looked for only when there is room
    // for it.
    if (P > TZAZip64CentralDirEndLocator::Size) {
        uint8_t raw[TZAZip64CentralDirEndLocator::Size];
        if (ReadAt(stream, P - TZAZip64CentralDirEndLocator::Size, raw, sizeof raw)) {
            Zip64CentralDirEndLocator = TZAZip64CentralDirEndLocator::Parse(raw);
            FZip64 = Zip64CentralDirEndLocator.signature == Zip64CentralDirEndLocatorSignature;
        }
        // P now marks the locator, so later steps measure back from it.
        if (FZip64) P -= TZAZip64CentralDirEndLocator::Size;
    }
    if (FZip64) {
        // Where the locator says, or else right before the locator: data in front of the archive move the record
        // away from its recorded offset.
        auto readRecordAt = [&](int64_t position) {
            uint8_t raw[TZAZip64CentralDirEnd::Size];
            if (!ReadAt(stream, position, raw, sizeof raw)) return false;
            Zip64CentralDirEnd = TZAZip64CentralDirEnd::Parse(raw);
            return Zip64CentralDirEnd.signature == Zip64CentralDirEndSignature;
        };
        // The locator's offset is tried first, then the place right before the locator.
        const bool found =
            P > TZAZip64CentralDirEnd::Size && (readRecordAt(AsPosition(Zip64CentralDirEndLocator.offsetStartDirEnd)) ||
                                                readRecordAt(P - TZAZip64CentralDirEnd::Size));
        if (!found) throw EZAException(errNo64BitDirEnd, nullptr);
        // P now marks the first byte after the central directory.
        P -= TZAZip64CentralDirEnd::Size;
    }
    // Without zip64, an entry count of 0xFFFF cannot be resolved, so the directory is rebuilt.
    if (!FZip64 && CentralDirEnd.entriesCentralDir == 0xFFFF) {
        RebuildDir();
        return;
    }

    int32_t firstVolume = FirstVolumeNumber();
    int32_t lastVolume = LastVolumeNumber();
    // When only this file may be used, a multi-volume directory is rebuilt from this file alone.
    if (FNoOtherVolumes && firstVolume != lastVolume) {
        RebuildSingleFile();
        return;
    }
    if (UsesVolumes()) SwitchToVolume(firstVolume, lastVolume);

    uint64_t dirSize = FZip64 ? Zip64CentralDirEnd.centralDirSize : CentralDirEnd.centralDirSize;
    int64_t start;
    // With volumes, the recorded offset on the first volume is used; in a single file the
    // directory is taken to end at P, which also finds it when data in front of the archive moved
    // it.
    if (UsesVolumes())
        start = FZip64 ? AsPosition(Zip64CentralDirEnd.offsetStartDir) : int64_t(CentralDirEnd.offsetStartDir);
    else
        start = dirSize > uint64_t(P) ? -1 : P - int64_t(dirSize);  // before the stream: the first read fails
    // A zip64 count is cut to 32 bits.
    uint32_t count =
        FZip64 ? static_cast<uint32_t>(Zip64CentralDirEnd.entriesCentralDir) : CentralDirEnd.entriesCentralDir;

    bool rebuild = false;
    std::vector<uint32_t> nameCrcs;
    try {
        ReadCentralHeaders(start, count, firstVolume, lastVolume, nameCrcs);
    } catch (...) {
        // Any failure is passed on unless corrupted archives may be opened, in which case the
        // directory is rebuilt.
        if (!OpenCorruptedArchives()) throw;
        rebuild = true;
    }
    if (rebuild) {
        RebuildDir();
        return;
    }

    // Every entry must lie on the last volume, or the directory is rebuilt from this file.
    if (FNoOtherVolumes) {
        for (int32_t i = 0; i < CDir.Count(); ++i) {
            if (EntryVolumeNumber(CDir.ItemsPtr(i)) != lastVolume) {
                RebuildSingleFile();
                return;
            }
        }
    }
    // The compressed sizes are summed against the stream size only in strict, unspanned mode.
    if (!OpenCorruptedArchives() && SpanningMode() == smNone) CheckCompressedSizes();
    // Offsets are corrected only for single-volume archives: first by the shift measured from
    // where the directory was actually found, else by searching for a stub.
    if (lastVolume == 0) {
        int64_t shift = 0;
        if (FindDirectoryShift(shift)) {
            StubSize = shift;
            ShiftAllOffsets(shift);
        } else {
            DetectStub(P);
            CorrectStubOffsets();
        }
    }
    // The stored-name CRCs gathered while reading feed the span table.
    FSpans.Build(CDir, FZip64, nameCrcs);
}

void TZADirManager::CheckEntrySpan(int32_t index, const TZAZipLocalHeader& local, std::string_view localName) {
    if (!FSpans.Accepts(CDir, FZip64, index, local, localName)) throw EZAException(errOverlappingEntry, nullptr);
}

void TZADirManager::RebuildSingleFile() {
    // Spanning is turned off and the items read so far are dropped, so RebuildDir works on this
    // stream alone.
    if (!OpenCorruptedArchives()) throw EZAException(errNoCentralDirEnd, nullptr);
    if (FArc) FArc->FSpanningMode = smNone;
    ResetDirectory();
    FZip64 = false;
    RebuildDir();
}

bool TZADirManager::FindDirectoryShift(int64_t& shift) const {
    if (CDir.Count() == 0) return false;
    const uint64_t recorded = FZip64 ? Zip64CentralDirEnd.offsetStartDir : CentralDirEnd.offsetStartDir;
    // Nothing to do when the directory was found at or before its recorded offset.
    if (recorded >= uint64_t(CentralDirOffset)) return false;
    // A recorded offset of 5000 with the directory found at 5300 gives a shift of 300; it counts
    // only if the first entry's local header is found 300 bytes past its recorded offset.
    shift = CentralDirOffset - int64_t(recorded);
    // Confirmed only by the first entry's local header at its shifted place, with the name length its central
    // header gives.
    const TDirItem& first = CDir.ItemsPtr(0);
    const int64_t offset = first.LocalHeaderOffset();
    // Guards the addition against overflow.
    if (offset < 0 || offset > std::numeric_limits<int64_t>::max() - shift) return false;
    uint8_t raw[TZAZipLocalHeader::Size];
    if (!ReadAt(*FCompressedStream, offset + shift, raw, sizeof raw)) return false;
    const TZAZipLocalHeader local = TZAZipLocalHeader::Parse(raw);
    return local.signature == ZipLocalHeaderSignature && local.nameLength == first.CentralDir.nameLength;
}

void TZADirManager::ShiftAllOffsets(int64_t shift) {
    for (int32_t i = 0; i < CDir.Count(); ++i) ShiftOffset(CDir.ItemsPtr(i), shift);
}

void TZADirManager::ReadCentralHeaders(int64_t start, uint32_t count, int32_t firstVolume, int32_t lastVolume,
                                       std::vector<uint32_t>& nameCrcs) {
    const bool volumes = UsesVolumes();
    int64_t streamSize = FCompressedStream->Size();
    // A negative start leaves nothing available, so presizing gives 0 and the first read fails.
    int64_t available = start >= 0 ? std::max<int64_t>(streamSize - start, 0) : 0;
    TDirReader reader(*FCompressedStream, start, DirectoryChunk);

    // The count is taken as far as the bytes after the start can hold headers; items beyond that are added as
    // they are actually read, so a bogus count costs no memory before the data runs out.
    int64_t presized =
        std::min<int64_t>({int64_t(count), available / TZAZipCentralDir::Size, std::numeric_limits<int32_t>::max()});
    CDir.SetCount(static_cast<int32_t>(presized));
    nameCrcs.reserve(static_cast<size_t>(presized));

    int32_t volume = firstVolume;
    for (uint32_t n = 0; n < count; ++n) {
        // Item numbers past the int32 range cannot be stored.
        if (n >= uint32_t(std::numeric_limits<int32_t>::max())) throw rtl::EReadError();
        int32_t i = static_cast<int32_t>(n);
        // When the rest of a volume cannot hold a fixed header, reading continues at the start of
        // the next volume.
        if (volumes && FCompressedStream->Size() - reader.Position() < TZAZipCentralDir::Size) {
            // The end record lies on the last volume: a directory running past it is cut short, as in a single file.
            if (volume >= lastVolume) throw rtl::EReadError();
            SwitchToVolume(++volume, lastVolume);
            reader.Restart(*FCompressedStream, 0);
        }
        // Beyond the presized count, items are added one at a time.
        if (i >= CDir.Count()) CDir.SetCount(i + 1);
        // The first header's actual position, which FindDirectoryShift compares with the recorded
        // offset.
        if (i == 0) CentralDirOffset = reader.Position();

        uint8_t raw[TZAZipCentralDir::Size];
        reader.ReadBuffer(raw, sizeof raw);
        TDirItem& item = CDir.ItemsPtr(i);
        item.CentralDir = TZAZipCentralDir::Parse(raw);
        const TZAZipCentralDir& header = item.CentralDir;
        // A set encryption flag with a version below NoZipEncryptionVersion means classic
        // encryption; an AES block read later may override it.
        if ((header.genPurposeFlag & gpfEncrypted) && header.extractVersion < NoZipEncryptionVersion)
            item.ZAEncryptionAlgorithm = caPkzipClassic;
        item.CompressionMethod = header.compMethod;

        std::string stored(header.nameLength, '\0');
        reader.ReadBuffer(stored.data(), header.nameLength);
        // The CRC-32 of the stored name bytes, kept for the span table.
        nameCrcs.push_back(~Crc32Update(0xFFFFFFFF, stored.data(), stored.size()));
        // OEM decoding applies only to names not flagged as UTF-8.
        const bool oem = OEMFileNames() && !(header.genPurposeFlag & gpfUtf8);
        // Names are set in item order, which keeps the name index in step.
        CDir.SetItemName(i, stored.empty() ? std::u16string() : DecodeEntryName(stored, oem));
        // The extra area follows the name and comes before the comment; the stored name is passed
        // so a Unicode Path block can be checked against it.
        if (header.extraLength > 0) ReadExtraFields(reader, i, header.extraLength, stored);
        if (header.commentLength > 0) {
            item.Comment.assign(header.commentLength, '\0');
            reader.ReadBuffer(item.Comment.data(), header.commentLength);
        } else {
            item.Comment.clear();
        }
    }
}

void TZADirManager::ReadExtraFields(TDirReader& reader, int32_t index, uint32_t extraLength,
                                    std::string_view storedName) {
    TDirItem& item = CDir.ItemsPtr(index);
    item.bHugeFile = false;
    bool nameFromNucx = false;  // a "NUCX" name wins over a Unicode Path block in either order
    uint32_t consumed = 0;
    // Each block starts with a 4-byte ID and size; fewer than 4 remaining bytes are skipped at the
    // end.
    while (consumed + 4 <= extraLength) {
        TZAExtraFieldDataBlock& block = item.ExtraFields.emplace_back();
        uint8_t raw[4];
        reader.ReadBuffer(raw, sizeof raw);
        consumed += 4;
        block.headerID = GetLE16(raw);
        // A block running past the area is cut at its end.
        block.dataSize = static_cast<uint16_t>(std::min<uint32_t>(GetLE16(raw + 2), extraLength - consumed));
        block.pData.resize(block.dataSize);
        reader.ReadBuffer(block.pData.data(), block.dataSize);
        consumed += block.dataSize;

        switch (block.headerID) {
            case Zip64ExtraFieldID:
                ParseZip64Block(block, item.CentralDir, item.Zip64ExtInfo);
                // The item is marked huge even when the block holds none of the fields.
                item.bHugeFile = true;
                break;
            case UnicodeNameExtraFieldID: {
                TUnicodeExtendedInfo unicodeName;
                if (unicodeName.Load(block.pData.data(), block.dataSize)) {
                    CDir.SetItemName(index, unicodeName.Name());
                    nameFromNucx = true;
                }
                break;
            }
            case UnicodePathExtraFieldID: {
                std::u16string name;
                // A Unicode Path name is used only when no NUCX name was taken and the decoder
                // accepts the block against the stored name.
                if (!nameFromNucx && DecodeUnicodePathBlock(block.pData.data(), block.dataSize, storedName, name))
                    CDir.SetItemName(index, name);
                break;
            }
            case AESExtraFieldID:
                // AES is taken only under the same version condition as classic encryption.
                if (item.CentralDir.extractVersion < NoZipEncryptionVersion) ApplyAESBlock(block, item);
                break;
            default: break;
        }
    }
    if (consumed < extraLength) reader.Skip(extraLength - consumed);
}

void TZADirManager::CheckCompressedSizes() {
    // The sum saturates instead of wrapping; a negative zip64 size cast to unsigned is at least
    // 2^63, so it exceeds any stream size.
    uint64_t total = 0;
    const uint64_t limit = static_cast<uint64_t>(FCompressedStream->Size());
    for (int32_t i = 0; i < CDir.Count(); ++i) {
        // Negative zip64 sizes count as huge.
        uint64_t size = static_cast<uint64_t>(CDir.ItemsPtr(i).CompressedSize());
        total =
            size > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max() : total + size;
        if (total > limit) throw EZAException(errArchiveDamaged, nullptr);
    }
}

// An empty archive's stub is everything before the end record. Otherwise the search runs forward
// from the first entry's recorded offset for a local header that matches its central header, and
// that header's position becomes StubSize.
void TZADirManager::DetectStub(int64_t endRecordPosition) {
    if (CentralDirEnd.entriesCentralDir == 0) {
        StubSize = endRecordPosition;
        return;
    }
    if (CDir.Count() == 0) return;
    const TZAZipCentralDir templ = CDir.ItemsPtr(0).CentralDir;
    int64_t Q = templ.relOffsetLH == 0xFFFFFFFF ? CDir.ItemsPtr(0).Zip64ExtInfo.relOffsetLH : templ.relOffsetLH;
    Q = std::max<int64_t>(Q, 0);

    rtl::TStream& stream = *FCompressedStream;
    const int64_t size = stream.Size();
    TSignatureFinder finder(stream, ZipLocalHeaderSignature, StubSearchWindow);
    TDirReader reader(stream, 0, StubSearchWindow);
    while (Q < size) {
        Q = finder.Find(Q);
        if (Q < 0) return;
        if (size - Q >= TZAZipLocalHeader::Size) {
            uint8_t raw[TZAZipLocalHeader::Size];
            reader.SetPosition(Q);
            reader.ReadBuffer(raw, sizeof raw);
            TZAZipLocalHeader local = TZAZipLocalHeader::Parse(raw);
            bool complete = size - Q - TZAZipLocalHeader::Size >= local.nameLength;
            bool sameEntry =
                Q == 0 || (local.crc32 == templ.crc32 && local.extractVersion == templ.extractVersion &&
                           local.compMethod == templ.compMethod && local.lastModTime == templ.lastModTime &&
                           local.lastModDate == templ.lastModDate && local.compSize == templ.compSize &&
                           local.unCompSize == templ.unCompSize);
            if (complete && local.signature == ZipLocalHeaderSignature && sameEntry) {
                StubSize = Q;
                return;
            }
        }
        // On a mismatch the search resumes one byte later; the finder returns -1 when no signature
        // is left.
        ++Q;
    }
}

// The decision rests on the first entry with a nonzero compressed size: if its offset lies inside
// the stub, every offset is taken as counted from the archive start and shifted.
void TZADirManager::CorrectStubOffsets() {
    for (int32_t i = 0; i < CDir.Count(); ++i) {
        const TDirItem& item = CDir.ItemsPtr(i);
        if (item.CentralDir.compSize == 0) continue;
        // The full offset, also where the zip64 block holds it.
        if (item.LocalHeaderOffset() < StubSize) ApplyStubOffset();
        return;
    }
}

void TZADirManager::ApplyStubOffset() {
    for (int32_t i = 0; i < CDir.Count(); ++i) {
        TDirItem& item = CDir.ItemsPtr(i);
        // Entries with the directory attribute keep their offsets.
        if (!(item.CentralDir.externalAttr & rtl::faDirectory)) ShiftOffset(item, StubSize);
    }
}

void TZADirManager::ShiftOffset(TDirItem& item, int64_t shift) {
    // An offset that no longer fits 32 bits moves to the zip64 value, where every reader looks for it once the
    // header holds the all-ones marker.
    auto corrected = static_cast<int64_t>(uint64_t(item.LocalHeaderOffset()) + uint64_t(shift));
    if (item.CentralDir.relOffsetLH != 0xFFFFFFFF && corrected >= 0 && corrected < 0xFFFFFFFF) {
        item.CentralDir.relOffsetLH = static_cast<uint32_t>(corrected);
    } else {
        item.CentralDir.relOffsetLH = 0xFFFFFFFF;
        item.Zip64ExtInfo.relOffsetLH = corrected;
    }
}

bool TZADirManager::IsEncrypted() const {
    // Decided from the first entry only.
    return CDir.Count() > 0 && (CDir.ItemsPtr(0).CentralDir.genPurposeFlag & gpfEncrypted);
}

// A marker of 0xFFFFFFFF also counts as nonzero.
bool TZADirManager::IsSFXArchive() const { return CDir.Count() > 0 && CDir.ItemsPtr(0).CentralDir.relOffsetLH != 0; }

}  // namespace zipengine
