// The directory manager: finds the end of central directory record of an archive stream, follows the zip64
// records, loads the central directory into CDir (or rebuilds it from the local headers when it cannot be
// used) and detects data prepended to the archive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/directory/dir_array.h"
#include "engine/directory/entry_spans.h"
#include "engine/directory/zip_records.h"
#include "engine/types.h"

namespace rtl {
class TStream;
}

namespace zipengine {

class TZABaseArchiver;
class TDirReader;
class TSignatureFinder;

class TZADirManager {
public:
    // Stream is not owned. With bCreate the archiver's volume is marked as the first one.
    TZADirManager(rtl::TStream* Stream, bool bCreate, TZABaseArchiver* Arc);
    ~TZADirManager();
    TZADirManager(const TZADirManager&) = delete;
    TZADirManager& operator=(const TZADirManager&) = delete;

    // Searches the end record (CentralDirEnd and ArchiveComment hold what it read); reports true whenever the
    // archiver's OpenCorruptedArchives is set.
    bool HasCentralDirEnd();
    // Loads the directory from scratch; rebuilds it from local headers when there is no usable one.
    void LoadDir();
    // No other volume of the set can be had. An end record that puts the directory or an entry on another volume
    // is then a stray record in a damaged single file: LoadDir leaves volumes and rebuilds from the local headers
    // (code 48 unless OpenCorruptedArchives).
    void SetNoOtherVolumes() { FNoOtherVolumes = true; }
    // Adds StubSize to the local header offset of every item that is not a folder.
    void ApplyStubOffset();
    // Raises code 68 when entry index, whose local header has just been read, overlaps another entry's span
    // (a zip bomb decodes the same stored data for many entries).
    void CheckEntrySpan(int32_t index, const TZAZipLocalHeader& local, std::string_view localName);
    bool IsEncrypted() const;
    bool IsSFXArchive() const;

    rtl::TStream* FCompressedStream;
    bool FCreate;
    bool FIsCustomStream;
    TZABaseArchiver* FArc;
    TZADirArray RBCDir;
    TZADirArray CDir;
    std::string ArchiveComment;
    TZAZip64CentralDirEndLocator Zip64CentralDirEndLocator;
    TZAZip64CentralDirEnd Zip64CentralDirEnd;
    TZAZipCentralDirEnd CentralDirEnd;
    int64_t StubSize = 0;
    bool FZip64 = false;
    bool Aborted = false;
    int64_t CentralDirOffset = 0;

    // The volume on which the central directory starts and the last volume, as the end records read by LoadDir
    // give them (0 for single files).
    int32_t FirstVolumeNumber() const;
    int32_t LastVolumeNumber() const;
    // The volume on which item starts.
    int32_t EntryVolumeNumber(const TDirItem& item) const;

private:
    // The archiver's settings that loading depends on (defaults when there is no archiver).
    bool OEMFileNames() const;
    bool OpenCorruptedArchives() const;
    TZASpanningMode SpanningMode() const;
    // Volumes are switched only for the archiver's own stream of a multi-volume archive.
    bool UsesVolumes() const;

    // Searches the last 65600 bytes for a valid end record: FSearchRecord holds the last candidate read,
    // ArchiveComment the comment of the found one.
    bool FindCentralDirEnd(int64_t& position);
    void ResetDirectory();
    // Reads Count central headers from Start on (the guarded entry loop).
    // nameCrcs receives the CRC-32 of each stored name.
    void ReadCentralHeaders(int64_t start, uint32_t count, int32_t firstVolume, int32_t lastVolume,
                            std::vector<uint32_t>& nameCrcs);
    // Reads item Index's extra area of extraLength bytes from the reader's position; storedName is the name as
    // the header holds it, which a Unicode Path block must match.
    void ReadExtraFields(TDirReader& reader, int32_t index, uint32_t extraLength, std::string_view storedName);
    // Sums the compressed sizes; code 57 when they exceed the stream size.
    void CheckCompressedSizes();
    // Data in front of the archive whose offsets count from the archive's own start (a "JM" header, a stub,
    // archives joined end to end): the directory's position minus its recorded offset, when the first entry's
    // local header lies at its offset moved by that much.
    bool FindDirectoryShift(int64_t& shift) const;
    void ShiftAllOffsets(int64_t shift);
    static void ShiftOffset(TDirItem& item, int64_t shift);
    // The first entry's local header found by a search from its recorded offset (the directory's own offset
    // gave no answer).
    void DetectStub(int64_t endRecordPosition);
    void CorrectStubOffsets();
    // Rebuilds CDir from the local headers (no usable central directory).
    void RebuildDir();
    // A local header's compressed size, from its zip64 block where the header holds the marker (the largest
    // value when there is none).
    static int64_t CompressedSizeOf(TDirReader& reader, int64_t position, const TZAZipLocalHeader& header);
    void AddRebuiltItem(TDirReader& reader, int64_t position, const TZAZipLocalHeader& header, bool oemAllowed,
                        TSignatureFinder& descriptors);
    void SwitchToVolume(int32_t volumeNumber, int32_t lastVolumeNumber);

    // The record buffer of the last end-record search, also when its candidate was rejected.
    TZAZipCentralDirEnd FSearchRecord;
    bool FNoOtherVolumes = false;
    TEntrySpans FSpans;
    // LoadDir's way out of a stray end record.
    void RebuildSingleFile();
};

}  // namespace zipengine
