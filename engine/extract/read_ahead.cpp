/*
 * The worker fills ring slots in order and the caller takes them in the same order. Each slot's
 * Filled flag, read and written under FLock, passes a buffer between the two, and FChanged wakes
 * whichever side waits. A failed fill stops the worker and records its slot, so the caller still
 * gets every chunk filled before it and sees the failure only on reaching that slot.
 */
#include "engine/extract/read_ahead.h"

#include <algorithm>

namespace zipengine {

// At least two slots, so the worker can fill one while the caller still holds another.
TReadAhead::TReadAhead(int64_t total, int64_t chunkSize, int depth, TFill fill)
    : FTotal(total), FChunkSize(chunkSize), FFill(std::move(fill)), FSlots(static_cast<size_t>(std::max(depth, 2))) {
    for (TSlot& slot : FSlots) slot.Buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(chunkSize));
    FWorker = std::thread([this] { Work(); });
}

TReadAhead::~TReadAhead() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FChanged.notify_all();
    FWorker.join();
}

const uint8_t* TReadAhead::Next() {
    std::unique_lock<std::mutex> lock(FLock);
    if (FHolding) {
        // The chunk handed out last is done with: its slot is free for the worker again.
        FSlots[(FNextToTake + FSlots.size() - 1) % FSlots.size()].Filled = false;
        FHolding = false;
        FChanged.notify_all();
    }
    TSlot& slot = FSlots[FNextToTake];
    // With three slots, if the fill of slot 2 fails after slots 0 and 1 were filled, the caller
    // gets slots 0 and 1 first, then nullptr.
    FChanged.wait(lock, [&] { return slot.Filled || (FFailed && FFailedAt == FNextToTake); });
    if (!slot.Filled) {
        if (FError) std::rethrow_exception(FError);
        return nullptr;
    }
    FHolding = true;
    FNextToTake = (FNextToTake + 1) % FSlots.size();
    return slot.Buffer.get();
}

void TReadAhead::Work() {
    size_t index = 0;
    for (int64_t done = 0; done < FTotal;) {
        TSlot& slot = FSlots[index];
        {
            std::unique_lock<std::mutex> lock(FLock);
            FChanged.wait(lock, [&] { return FStop || !slot.Filled; });
            if (FStop) return;
        }
        // The last chunk may be short: total 10 with chunk size 4 gives 4, 4, 2.
        const int64_t length = std::min(FChunkSize, FTotal - done);
        bool filled = false;
        std::exception_ptr error;
        try {
            filled = FFill(slot.Buffer.get(), length);
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(FLock);
            if (filled) {
                slot.Filled = true;
            } else {
                FFailed = true;
                FFailedAt = index;
                FError = error;
            }
        }
        FChanged.notify_all();
        if (!filled) return;
        done += length;
        index = (index + 1) % FSlots.size();
    }
}

}  // namespace zipengine
