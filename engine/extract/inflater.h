// The inflate stage of the entry decoder: a raw deflate stream (no zlib header, no Adler-32 trailer) fed piece
// by piece, its output taken into the caller's buffer.
#pragma once

#include <cstdint>
#include <memory>

namespace zipengine {

class TInflater {
public:
    enum class TStatus : uint8_t {
        MoreOutput,  // more output may follow: call again with the same input
        InputUsed,   // the input is used up: give the next piece
        StreamEnd,   // the deflate stream ended
        Failed       // the data are not a valid deflate stream
    };
    struct TStep {
        int64_t Produced = 0;  // bytes written to the output (0 when failed)
        TStatus Status = TStatus::Failed;
    };

    virtual ~TInflater() = default;

    // The next piece of the stream; it stays the caller's and must stay unchanged until it is used up.
    virtual void SetInput(const uint8_t* input, int64_t length) = 0;
    virtual TStep Inflate(uint8_t* output, int64_t capacity) = 0;
    // Bytes produced since the start of the stream.
    virtual int64_t TotalOut() const = 0;
};

// The build's inflater, ready for a new stream: ISA-L's where the build has it, else zlib's; nullptr when it
// cannot be set up. The two may split their output differently between calls, never in the bytes themselves.
std::unique_ptr<TInflater> CreateInflater();
// zlib's inflater, present in every build.
std::unique_ptr<TInflater> CreateZlibInflater();
#ifdef ZE_HAVE_ISAL
std::unique_ptr<TInflater> CreateIsalInflater();
#endif

}  // namespace zipengine
