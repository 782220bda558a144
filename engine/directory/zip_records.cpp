/*
 * Decodes and encodes the fixed-size parts of the on-disk ZIP records, one chained little-endian
 * read or write per field in on-disk order. Each field's width comes from its member type, so the
 * widths of one record must add up to its Size constant, and reordering a call shifts every later
 * field. Parse does not check the signature or the buffer length: the caller must supply at least
 * Size bytes and compare the signature itself. Variable-length parts such as names, extra fields
 * and comments are never touched here.
 */
#include "engine/directory/zip_records.h"

namespace zipengine {

TZAZipCentralDirEnd TZAZipCentralDirEnd::Parse(const uint8_t* p) {
    TZAZipCentralDirEnd r;
    TLEReader in(p);
    // The widths are 4+2+2+2+2+4+4+2, which makes 22 bytes. The archive comment that follows is
    // not read.
    in.Read(r.signature)
        .Read(r.diskNumber)
        .Read(r.startDiskNumber)
        .Read(r.entriesOnDisk)
        .Read(r.entriesCentralDir)
        .Read(r.centralDirSize)
        .Read(r.offsetStartDir)
        .Read(r.commentLength);
    return r;
}

void TZAZipCentralDirEnd::Store(uint8_t* p) const {
    // Fields are written in the same order Parse reads them, so a parsed record stored back gives
    // the same 22 bytes.
    TLEWriter(p)
        .Write(signature)
        .Write(diskNumber)
        .Write(startDiskNumber)
        .Write(entriesOnDisk)
        .Write(entriesCentralDir)
        .Write(centralDirSize)
        .Write(offsetStartDir)
        .Write(commentLength);
}

TZAZip64CentralDirEndLocator TZAZip64CentralDirEndLocator::Parse(const uint8_t* p) {
    TZAZip64CentralDirEndLocator r;
    TLEReader in(p);
    // The widths are 4+4+8+4, which makes 20 bytes.
    in.Read(r.signature).Read(r.startDiskNumber).Read(r.offsetStartDirEnd).Read(r.totalNumberOfDisks);
    return r;
}

TZAZip64CentralDirEnd TZAZip64CentralDirEnd::Parse(const uint8_t* p) {
    TZAZip64CentralDirEnd r;
    TLEReader in(p);
    // Ten fields fill the 56 fixed bytes. Any data after them in the record is not read.
    in.Read(r.signature)
        .Read(r.centralDirEndSize)
        .Read(r.versionMadeBy)
        .Read(r.versionNeededToExtract)
        .Read(r.diskNumber)
        .Read(r.startDiskNumber)
        .Read(r.entriesOnDisk)
        .Read(r.entriesCentralDir)
        .Read(r.centralDirSize)
        .Read(r.offsetStartDir);
    return r;
}

TZAZipCentralDir TZAZipCentralDir::Parse(const uint8_t* p) {
    TZAZipCentralDir r;
    TLEReader in(p);
    // Seventeen fields fill 46 bytes. The name, extra field and comment follow, sized by
    // nameLength, extraLength and commentLength.
    in.Read(r.signature)
        .Read(r.versionMadeBy)
        .Read(r.extractVersion)
        .Read(r.genPurposeFlag)
        .Read(r.compMethod)
        .Read(r.lastModTime)
        .Read(r.lastModDate)
        .Read(r.crc32)
        .Read(r.compSize)
        .Read(r.unCompSize)
        .Read(r.nameLength)
        .Read(r.extraLength)
        .Read(r.commentLength)
        .Read(r.diskNumberStart)
        .Read(r.internalAttr)
        .Read(r.externalAttr)
        .Read(r.relOffsetLH);
    return r;
}

TZAZipLocalHeader TZAZipLocalHeader::Parse(const uint8_t* p) {
    TZAZipLocalHeader r;
    TLEReader in(p);
    // Eleven fields fill 30 bytes. This is the central header's layout without versionMadeBy, the
    // comment length, the disk number, the attributes and the offset.
    in.Read(r.signature)
        .Read(r.extractVersion)
        .Read(r.genPurposeFlag)
        .Read(r.compMethod)
        .Read(r.lastModTime)
        .Read(r.lastModDate)
        .Read(r.crc32)
        .Read(r.compSize)
        .Read(r.unCompSize)
        .Read(r.nameLength)
        .Read(r.extraLength);
    return r;
}

TZAZipDataDescriptor TZAZipDataDescriptor::Parse(const uint8_t* p) {
    TZAZipDataDescriptor r;
    TLEReader in(p);
    // The signature is read as the first 4 of the 16 bytes.
    in.Read(r.signature).Read(r.crc32).Read(r.compSize).Read(r.unCompSize);
    return r;
}

}  // namespace zipengine
