// Reading ahead on a second thread: the stored data of one entry are read and deciphered chunk by chunk into a
// small ring of buffers while the caller's thread inflates, checks and writes the chunks before them. The fill
// step runs on the worker only; it must not reach anything the caller's thread uses meanwhile (no events).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zipengine {

class TReadAhead {
public:
    // Fills buffer with the next length bytes; false when they cannot be had (the stream ended early).
    using TFill = std::function<bool(uint8_t* buffer, int64_t length)>;

    // Starts the worker on total bytes in chunks of chunkSize, at most depth chunks ahead of the caller.
    TReadAhead(int64_t total, int64_t chunkSize, int depth, TFill fill);
    // Stops the worker and joins it, wherever it is.
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // The next chunk, valid until the following call; nullptr when the fill failed. An exception of the fill is
    // raised here, on the caller's thread.
    const uint8_t* Next();

private:
    struct TSlot {
        std::unique_ptr<uint8_t[]> Buffer;
        bool Filled = false;
    };

    void Work();

    const int64_t FTotal;
    const int64_t FChunkSize;
    const TFill FFill;
    std::vector<TSlot> FSlots;

    std::mutex FLock;
    std::condition_variable FChanged;
    size_t FNextToTake = 0;  // slot the caller takes next
    bool FHolding = false;   // the caller still uses the slot before FNextToTake
    bool FFailed = false;    // the worker stopped early: a fill failed or raised
    size_t FFailedAt = 0;    // the slot that the failed fill would have filled
    std::exception_ptr FError;
    bool FStop = false;

    std::thread FWorker;  // last: started when everything above is ready
};

}  // namespace zipengine
