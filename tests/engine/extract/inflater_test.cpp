// Every inflater of the build on the same raw deflate streams, fed in pieces of many sizes: the bytes produced, the
// end of the stream, damaged and truncated streams.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/extract/inflater.h"
#include "tests/support/archive_builder.h"

namespace {

using namespace zipengine;
using Status = TInflater::TStatus;

struct Kind {
    const char* name;
    std::function<std::unique_ptr<TInflater>()> create;
};

std::vector<Kind> Kinds() {
    std::vector<Kind> kinds{{"zlib", CreateZlibInflater}, {"build", CreateInflater}};
#ifdef ZE_HAVE_ISAL
    kinds.push_back({"isal", CreateIsalInflater});
#endif
    return kinds;
}

// Text with long and short repeats, so that matches reach back across the output pieces.
std::string Text(size_t size) {
    std::string out;
    uint32_t x = 7;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out += "Beleg " + std::to_string(x % 5000) + ";Kasse " + std::to_string(x % 7) + ";";
        if (x % 11 == 0) out += std::string(x % 300, char('a' + x % 26));
    }
    out.resize(size);
    return out;
}

struct Outcome {
    std::string output;
    bool ended = false;
    bool failed = false;
    int64_t totalOut = 0;
};

// Feeds stream in pieces of inputPiece bytes and takes the output in pieces of outputPiece bytes.
Outcome Feed(TInflater& inflater, const std::string& stream, size_t inputPiece, size_t outputPiece) {
    Outcome o;
    std::string buffer(outputPiece, '\0');
    for (size_t at = 0; at < stream.size() && !o.ended && !o.failed;) {
        const size_t length = std::min(inputPiece, stream.size() - at);
        inflater.SetInput(reinterpret_cast<const uint8_t*>(stream.data() + at), int64_t(length));
        for (;;) {
            const TInflater::TStep step =
                inflater.Inflate(reinterpret_cast<uint8_t*>(buffer.data()), int64_t(outputPiece));
            o.output.append(buffer.data(), size_t(step.Produced));
            if (step.Status == Status::Failed) o.failed = true;
            if (step.Status == Status::StreamEnd) o.ended = true;
            if (step.Status != Status::MoreOutput) break;
        }
        at += length;
    }
    o.totalOut = inflater.TotalOut();
    return o;
}

TEST(Inflater, EveryPieceSizeGivesTheSameBytes) {
    const std::string text = Text(600000);
    const std::string stream = testsupport::RawDeflate(text);
    for (const Kind& kind : Kinds()) {
        for (auto [in, out] : {std::pair<size_t, size_t>{1 << 20, 1 << 20}, {1, 1 << 16}, {4093, 1000}, {65536, 7}}) {
            SCOPED_TRACE(std::string(kind.name) + " in " + std::to_string(in) + " out " + std::to_string(out));
            auto inflater = kind.create();
            ASSERT_TRUE(inflater);
            const Outcome o = Feed(*inflater, stream, in, out);
            EXPECT_TRUE(o.ended);
            EXPECT_FALSE(o.failed);
            EXPECT_TRUE(o.output == text);
            EXPECT_EQ(o.totalOut, int64_t(text.size()));
        }
    }
}

TEST(Inflater, EndsWhereTheStreamEndsAndFailsOnDamage) {
    const std::string text = Text(100000);
    const std::string stream = testsupport::RawDeflate(text);
    std::string damaged = stream;
    damaged[damaged.size() / 2] ^= 0x5A;
    struct Case {
        const char* label;
        std::string stream;
        bool ended;
        bool failed;
    } cases[] = {
        {"bytes after the end", stream + std::string(100, 'x'), true, false},
        {"cut short", stream.substr(0, stream.size() / 2), false, false},
        {"block type 3", std::string("\x07\x00\x00\x00", 4), false, true},
        {"an empty stream", testsupport::RawDeflate(""), true, false},
    };
    for (const Kind& kind : Kinds()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.label);
            auto inflater = kind.create();
            const Outcome o = Feed(*inflater, c.stream, 1000, 4096);
            EXPECT_EQ(o.ended, c.ended);
            EXPECT_EQ(o.failed, c.failed);
            if (!o.failed) EXPECT_TRUE(text.starts_with(o.output) || o.output.empty());
            if (c.ended && !o.output.empty()) EXPECT_TRUE(o.output == text);
        }
        // A changed byte in the middle either fails the stream or yields other bytes; it never passes as the text.
        auto inflater = kind.create();
        const Outcome o = Feed(*inflater, damaged, 1000, 4096);
        EXPECT_TRUE(o.failed || o.output != text) << kind.name;
    }
}

}  // namespace
