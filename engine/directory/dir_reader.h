// Sequential reading helpers of the directory loaders: a buffered reader over the archive stream and a forward
// search for a 4-byte signature. Both read every byte of a forward pass once.
#pragma once

#include <cstdint>
#include <vector>

namespace rtl {
class TStream;
}

namespace zipengine {

// Reads a stream forward from a start position through a buffer of ChunkSize bytes. ReadBuffer raises
// rtl::EReadError when the stream does not hold the requested bytes (also for a negative position).
class TDirReader {
public:
    TDirReader(rtl::TStream& stream, int64_t position, int64_t chunkSize);

    void ReadBuffer(void* buffer, int64_t count);
    // Advances without reading; a later read past the end of the stream fails.
    void Skip(int64_t count) { FPosition += count; }
    int64_t Position() const { return FPosition; }
    // Moves to another position of the same stream; the buffer is kept for positions it covers.
    void SetPosition(int64_t position) { FPosition = position; }
    // Continues on another stream (the next volume) at a position.
    void Restart(rtl::TStream& stream, int64_t position);

private:
    rtl::TStream* FStream;
    int64_t FPosition;
    int64_t FChunkSize;
    std::vector<uint8_t> FBuffer;  // bytes of the stream from FBufferStart on
    int64_t FBufferStart = 0;
};

// Finds the bytes of a little-endian 32-bit signature in a stream, reading windows of WindowSize bytes that
// overlap by 3 bytes so that a signature across a border is found.
class TSignatureFinder {
public:
    TSignatureFinder(rtl::TStream& stream, uint32_t signature, int64_t windowSize);

    // Position of the first occurrence at or after From; -1 when there is none up to the end of the stream.
    // Searches from increasing positions reuse what earlier ones read and found.
    int64_t Find(int64_t From);

private:
    bool LoadWindow(int64_t start);

    rtl::TStream& FStream;
    uint8_t FSignature[4];
    int64_t FWindowSize;
    int64_t FStreamSize;
    std::vector<uint8_t> FWindow;
    int64_t FWindowStart = 0;
    // The last search: from where, and what it found (-1: nothing up to the end).
    int64_t FLastFrom = -1;
    int64_t FLastFound = -1;
};

}  // namespace zipengine
