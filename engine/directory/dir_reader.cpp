/*
 * Implements the buffered forward reader and the windowed signature search, both built on ReadAt,
 * which positions the stream and repeats reads until the count is met or a read returns nothing.
 * TDirReader refills its buffer only when a requested range leaves it, so small reads through one
 * chunk cost a single stream read. TSignatureFinder keeps its current window and its last answer,
 * so searches from rising positions neither reread bytes nor search again.
 */
#include "engine/directory/dir_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/directory/zip_records.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"

namespace zipengine {

namespace {

// Reads up to count bytes at position; returns how many were read.
int64_t ReadAt(rtl::TStream& stream, int64_t position, uint8_t* buffer, int64_t count) {
    stream.SetPosition(position);
    int64_t total = 0;
    while (total < count) {
        int64_t got = stream.Read(buffer + total, count - total);
        // A short total is no error here: each caller compares the returned count with what it
        // needed.
        if (got <= 0) break;
        total += got;
    }
    return total;
}

}  // namespace

// ---- TDirReader ----

TDirReader::TDirReader(rtl::TStream& stream, int64_t position, int64_t chunkSize)
    : FStream(&stream), FPosition(position), FChunkSize(std::max<int64_t>(chunkSize, 1)) {}

// The buffer is dropped because its bytes belong to the previous stream and could otherwise be
// served for positions of the new one.
void TDirReader::Restart(rtl::TStream& stream, int64_t position) {
    FStream = &stream;
    FPosition = position;
    FBuffer.clear();
    FBufferStart = 0;
}

void TDirReader::ReadBuffer(void* buffer, int64_t count) {
    if (count <= 0) return;
    if (FPosition < 0) throw rtl::EReadError();
    int64_t bufferEnd = FBufferStart + static_cast<int64_t>(FBuffer.size());
    // Refills when the requested range is not wholly inside the buffered bytes.
    if (FPosition < FBufferStart || FPosition + count > bufferEnd) {
        int64_t available = FStream->Size() - FPosition;
        if (available < count) throw rtl::EReadError();
        // At least count bytes, at most what the stream still holds: chunk 65536, count 30 and 100
        // bytes left buffer 100 bytes.
        FBuffer.resize(static_cast<size_t>(std::min(available, std::max(count, FChunkSize))));
        FBufferStart = FPosition;
        int64_t got = ReadAt(*FStream, FPosition, FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
        FBuffer.resize(static_cast<size_t>(got));
        // The stream delivered fewer bytes than its size promised.
        if (got < count) throw rtl::EReadError();
    }
    std::memcpy(buffer, FBuffer.data() + (FPosition - FBufferStart), static_cast<size_t>(count));
    FPosition += count;
}

// ---- TSignatureFinder ----

TSignatureFinder::TSignatureFinder(rtl::TStream& stream, uint32_t signature, int64_t windowSize)
    : FStream(stream), FWindowSize(std::max<int64_t>(windowSize, 4)), FStreamSize(stream.Size()) {
    PutLE32(FSignature, signature);
}

bool TSignatureFinder::LoadWindow(int64_t start) {
    int64_t count = std::min(FWindowSize, FStreamSize - start);
    // A window shorter than 4 bytes cannot hold a signature.
    if (count < 4) return false;
    FWindow.resize(static_cast<size_t>(count));
    FWindowStart = start;
    int64_t got = ReadAt(FStream, start, FWindow.data(), count);
    FWindow.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    return got >= 4;
}

int64_t TSignatureFinder::Find(int64_t From) {
    From = std::max<int64_t>(From, 0);
    // If the last search began at or before From and found nothing, or found a hit at or after
    // From, no signature lies between, so the cached answer still holds.
    if (FLastFrom >= 0 && From >= FLastFrom && (FLastFound < 0 || FLastFound >= From)) return FLastFound;
    FLastFrom = From;
    int64_t position = From;
    for (;;) {
        int64_t windowEnd = FWindowStart + static_cast<int64_t>(FWindow.size());
        // Reloads from position when the window ends less than 4 bytes after it.
        if (position < FWindowStart || position + 4 > windowEnd) {
            if (!LoadWindow(position)) return FLastFound = -1;
            windowEnd = FWindowStart + static_cast<int64_t>(FWindow.size());
        }
        const uint8_t* begin = FWindow.data() + (position - FWindowStart);
        const uint8_t* end = FWindow.data() + FWindow.size();
        const uint8_t* hit = std::search(begin, end, FSignature, FSignature + 4);
        if (hit != end) return FLastFound = FWindowStart + (hit - FWindow.data());
        // The last three bytes may start a signature that ends in the next window.
        position = windowEnd - 3;
    }
}

}  // namespace zipengine
