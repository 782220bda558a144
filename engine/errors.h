// The engine's exception: a failure code (the native error) looked up in the code table, the message of the
// found index, formatted, prefixed by the component's name and followed by " - Native error: " and the code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/strings.h"

namespace rtl {
class TComponent;
}

namespace zipengine {

// The failure codes (native errors) of the engine. The numbers are fixed: they end every message and callers
// compare them. Codes of archive-writing operations, which this engine does not have, are left out, except 61,
// whose default failure dialog differs.
enum TZAErrorCode : int32_t {
    errSetItemIndex = 1,            // a directory item stored outside the item array
    errGetItemIndex = 2,            // a directory item read outside the item array
    errItemPtrIndex = 3,            // a reference to a directory item outside the item array
    errDeleteItemIndex = 4,         // a directory item deleted outside the item array
    errCompressionMode = 5,         // CompressionMode above 9
    errBadData = 8,                 // an entry fails to decode, its size or CRC-32 is wrong, or its method is unknown
    errBlankFileName = 9,           // OpenArchive: FileName has no file-name part
    errBlankFileNameWithMode = 10,  // OpenArchive with a mode: FileName has no file-name part
    errArchiveNotFound = 12,        // OpenArchive: FileName does not exist
    errArchiveNotOpen = 13,         // an operation that needs an open archive
    errEntryNotFound = 15,          // extraction to memory: no entry has the name
    errIndexOutOfBounds = 16,       // extracting an entry whose position is outside the directory
    errCannotCreateFile = 19,       // an entry's output file cannot be created
    errCannotCreateDir = 20,        // an entry's folder cannot be created
    errUpdateNotEnded = 26,         // extraction or test between BeginUpdate and EndUpdate
    errInMemoryCreateOnly = 28,     // OpenArchive with a mode other than create while InMemory is set
    errInMemoryBlankFileName = 29,  // InMemory switched off without a FileName to save to
    errReadOnlyArchive = 32,        // BeginUpdate on an archive opened read-only
    errInvalidArchive = 35,         // rebuilding the directory finds no local header
    errNo64BitDirEnd = 40,          // a zip64 end locator without its zip64 end record
    errPasswordEntryNotFound = 42,  // IsFilePasswordValid: no entry has the name
    errCannotOpenVolumes = 44,      // a multi-volume archive whose directory would have to be rebuilt
    errVolumeCancelled = 45,        // the request for a volume was cancelled
    errNoCentralDirEnd = 48,        // no usable end of central directory record and OpenCorruptedArchives off
    errMultiVolumeStream = 51,      // OpenArchive on a caller's stream with a spanning mode
    errDeflate64 = 55,              // an entry stored with Deflate64
    errArchiveDamaged = 57,         // the compressed sizes add up to more than the archive
    errNameListOutOfStep = 58,      // the item array and the name index are out of step
    errNameIndexedOutOfStep = 59,   // an item named beyond the end of the name index
    errPathTooLong = 61,            // a path too long for the platform
    errSecondTransaction = 62,      // a second BeginUpdate on an updated multi-volume archive
    errDiskFull = 65,               // a short write of extracted data without a disk-full handler
    errInvalidPassword = 67,        // an entry's password is wrong
    errOverlappingEntry = 68,       // an entry whose data overlap another entry's (a zip bomb)
};

class EZAException : public rtl::Exception {
public:
    EZAException(int32_t nativeErr, const rtl::TComponent* component);
    EZAException(int32_t nativeErr, std::initializer_list<rtl::FormatArg> args, const rtl::TComponent* component);

    int32_t ErrorCode = 0;    // index into the message table; 0 for an unknown code
    int32_t NativeError = 0;  // the failure code given by the raising site

    // The message table index for a failure code (0 when the code is unknown).
    static int32_t MessageIndexOf(int32_t nativeErr);
    // The unformatted message text at a message table index.
    static const char16_t* MessageText(int32_t messageIndex);
};

}  // namespace zipengine
