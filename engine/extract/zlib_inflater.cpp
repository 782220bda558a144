// The inflater on zlib.
#include <zlib.h>

#include "engine/extract/inflater.h"

namespace zipengine {

namespace {

class TZlibInflater : public TInflater {
public:
    TZlibInflater() = default;
    ~TZlibInflater() override {
        if (FActive) inflateEnd(&FStream);
    }
    TZlibInflater(const TZlibInflater&) = delete;
    TZlibInflater& operator=(const TZlibInflater&) = delete;

    // Raw inflate: the entry ends where its input ends.
    bool Start() {
        FActive = inflateInit2(&FStream, -MAX_WBITS) == Z_OK;
        return FActive;
    }

    void SetInput(const uint8_t* input, int64_t length) override {
        FStream.next_in = const_cast<Bytef*>(input);
        FStream.avail_in = static_cast<uInt>(length);
    }

    TStep Inflate(uint8_t* output, int64_t capacity) override {
        FStream.next_out = output;
        FStream.avail_out = static_cast<uInt>(capacity);
        const int rc = inflate(&FStream, Z_NO_FLUSH);
        // No progress possible because the input ran out is the end of a piece, not a fault.
        if (rc < 0) return {0, rc == Z_BUF_ERROR && FStream.avail_in == 0 ? TStatus::InputUsed : TStatus::Failed};
        const int64_t produced = capacity - static_cast<int64_t>(FStream.avail_out);
        if (rc == Z_STREAM_END) return {produced, TStatus::StreamEnd};
        if (FStream.avail_out != 0 && FStream.avail_in == 0) return {produced, TStatus::InputUsed};
        return {produced, TStatus::MoreOutput};
    }

    int64_t TotalOut() const override { return static_cast<int64_t>(FStream.total_out); }

private:
    z_stream FStream{};
    bool FActive = false;
};

}  // namespace

std::unique_ptr<TInflater> CreateZlibInflater() {
    auto inflater = std::make_unique<TZlibInflater>();
    if (!inflater->Start()) return nullptr;
    return inflater;
}

}  // namespace zipengine
