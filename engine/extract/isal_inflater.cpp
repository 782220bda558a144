// The inflater on ISA-L: about three times zlib's speed on long entries.
#ifdef ZE_HAVE_ISAL

#include <isa-l/igzip_lib.h>

#include "engine/extract/inflater.h"

namespace zipengine {

namespace {

// The decoder state is large (about 87 KB of tables); each thread keeps the last one released for the next entry,
// so that a run of many small entries allocates it once.
class TStatePool {
public:
    static std::unique_ptr<inflate_state> Take() {
        std::unique_ptr<inflate_state> state = std::move(Spare());
        if (!state) state = std::make_unique_for_overwrite<inflate_state>();
        return state;
    }
    static void Give(std::unique_ptr<inflate_state> state) { Spare() = std::move(state); }

private:
    static std::unique_ptr<inflate_state>& Spare() {
        thread_local std::unique_ptr<inflate_state> spare;
        return spare;
    }
};

class TIsalInflater : public TInflater {
public:
    TIsalInflater() : FState(TStatePool::Take()) {
        isal_inflate_init(FState.get());
        // A bare deflate stream: the CRC is kept by the decoder's own stage.
        FState->crc_flag = ISAL_DEFLATE;
    }
    ~TIsalInflater() override { TStatePool::Give(std::move(FState)); }
    TIsalInflater(const TIsalInflater&) = delete;
    TIsalInflater& operator=(const TIsalInflater&) = delete;

    void SetInput(const uint8_t* input, int64_t length) override {
        FState->next_in = const_cast<uint8_t*>(input);
        FState->avail_in = static_cast<uint32_t>(length);
    }

    TStep Inflate(uint8_t* output, int64_t capacity) override {
        if (FState->block_state == ISAL_BLOCK_FINISH) return {0, TStatus::StreamEnd};
        FState->next_out = output;
        FState->avail_out = static_cast<uint32_t>(capacity);
        const uint32_t inputBefore = FState->avail_in;
        const int rc = isal_inflate(FState.get());
        if (rc < 0) return {0, TStatus::Failed};
        const int64_t produced = capacity - static_cast<int64_t>(FState->avail_out);
        FTotalOut += produced;
        if (FState->block_state == ISAL_BLOCK_FINISH) return {produced, TStatus::StreamEnd};
        if (FState->avail_out == 0) return {produced, TStatus::MoreOutput};
        if (FState->avail_in == 0) return {produced, TStatus::InputUsed};
        // Room and input left, yet nothing moved: the stream cannot go on.
        if (produced == 0 && FState->avail_in == inputBefore) return {0, TStatus::Failed};
        return {produced, TStatus::MoreOutput};
    }

    // ISA-L's own count is 32-bit; entries reach far beyond 4 GiB.
    int64_t TotalOut() const override { return FTotalOut; }

private:
    std::unique_ptr<inflate_state> FState;
    int64_t FTotalOut = 0;
};

}  // namespace

std::unique_ptr<TInflater> CreateIsalInflater() { return std::make_unique<TIsalInflater>(); }

}  // namespace zipengine

#endif
