// The entry decoder on its own, with a host of the test's making instead of an archiver: what it asks of the
// host (the next volume, progress, a password, a short write) and what the answers do to the entry.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/byte_order.h"
#include "engine/extract/entry_decoder.h"
#include "rtl/streams.h"
#include "tests/engine/extract/driver_support.h"
#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zipengine;
using drivertest::ShortWriteStream;
using testsupport::CraftedEntry;

// Answers the decoder from a script and records what it was asked.
class ScriptedHost : public TEntryDecoderHost {
public:
    std::vector<rtl::TStream*> volumes;        // by number
    std::optional<int> cancelAtProgress;       // the progress call (from 1) that cancels the run
    std::vector<std::string> passwordAnswers;  // answers to the password questions in turn; then skipped
    int retriesAllowed = 0;                    // short writes written again before the run is cancelled

    std::vector<std::pair<int32_t, int32_t>> volumesAsked;
    int progressCalls = 0;
    std::vector<std::u16string> passwordsAsked;
    int shortWrites = 0;

    rtl::TStream& NextVolume(int32_t number, int32_t last) override {
        volumesAsked.emplace_back(number, last);
        return *volumes.at(size_t(number));
    }
    bool Progress(const std::u16string&, TZAProcessOperation, double) override {
        return ++progressCalls != cancelAtProgress;
    }
    bool AskPassword(const std::u16string& name, std::string& password) override {
        passwordsAsked.push_back(name);
        if (passwordsAsked.size() > passwordAnswers.size()) return false;
        password = passwordAnswers[passwordsAsked.size() - 1];
        return true;
    }
    bool RetryShortWrite() override { return ++shortWrites <= retriesAllowed; }
};

// The single entry of a crafted archive as the decoder gets it: the item from the central header, the local
// header, and the archive's bytes, of which the stored data begin at dataStart.
struct CraftedInput {
    std::string bytes;
    TPositionedEntry entry;
    int64_t dataStart = 0;
};

CraftedInput Craft(const CraftedEntry& crafted) {
    CraftedInput input;
    input.bytes = testsupport::BuildZip({crafted});
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.bytes.data());
    input.entry.LocalHeader = TZAZipLocalHeader::Parse(bytes);
    const uint32_t centralOffset = GetLE32(bytes + input.bytes.size() - 6);
    input.entry.Item.CentralDir = TZAZipCentralDir::Parse(bytes + centralOffset);
    input.entry.Item.CompressionMethod = input.entry.Item.CentralDir.compMethod;
    input.entry.Item.Name = u"e.bin";
    input.entry.Item.Operation = poExtract;
    input.dataStart =
        TZAZipLocalHeader::Size + input.entry.LocalHeader.nameLength + input.entry.LocalHeader.extraLength;
    return input;
}

void Fill(rtl::TMemoryStream& stream, const std::string& bytes) {
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
}

std::string Output(const rtl::TMemoryStream& stream) {
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

CraftedEntry Entry(std::string data, bool deflate, std::optional<std::string> classicPassword = std::nullopt) {
    CraftedEntry e = testsupport::CraftedFile("e.bin", std::move(data), deflate);
    e.classicPassword = std::move(classicPassword);
    return e;
}

// Decodes the input from a single stream, the way a single-file archive is read.
bool Decode(ScriptedHost& host, const CraftedInput& input, rtl::TStream& destination,
            const TEntryDecodeSettings& settings = {}) {
    rtl::TMemoryStream archive;
    Fill(archive, input.bytes);
    archive.SetPosition(input.dataStart);
    TEntryDecoder decoder(host, settings, archive, input.entry, destination, 0, 0);
    return decoder.DecodeEntry();
}

TEST(DecoderHost, StoredDataRunningPastTheVolumeContinueOnTheNextOne) {
    const std::string text = testsupport::TextBytes(200000, 2);
    for (const bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        CraftedInput input = Craft(Entry(text, deflate));
        input.entry.LastVolumeNumber = 1;
        const size_t split = size_t(input.dataStart) + 1000;
        rtl::TMemoryStream first, second;
        Fill(first, input.bytes.substr(0, split));
        Fill(second, input.bytes.substr(split));
        ScriptedHost host;
        host.volumes = {&first, &second};
        TEntryDecodeSettings settings;
        settings.MultiVolume = true;
        first.SetPosition(input.dataStart);
        rtl::TMemoryStream out;
        TEntryDecoder decoder(host, settings, first, input.entry, out, 0, 0);
        EXPECT_TRUE(decoder.DecodeEntry());
        EXPECT_EQ(host.volumesAsked, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
        EXPECT_TRUE(Output(out) == text);
    }
}

TEST(DecoderHost, SingleFileArchiveCutShortFailsWithoutAskingForAVolume) {
    const CraftedInput input = Craft(Entry(testsupport::TextBytes(5000, 3), false));
    CraftedInput cut = input;
    cut.bytes.resize(size_t(input.dataStart) + 1000);
    ScriptedHost host;
    rtl::TMemoryStream out;
    EXPECT_FALSE(Decode(host, cut, out));
    EXPECT_TRUE(host.volumesAsked.empty());
}

TEST(DecoderHost, ProgressAnsweredWithCancelStopsTheEntry) {
    // Progress is reported before each piece of stored data and each inflate step of a chunk; this entry has
    // several of both.
    const std::string data = testsupport::RandomBytes(3 * size_t(TEntryDecoder::ChunkSize), 4);
    for (const bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        ScriptedHost host;
        host.cancelAtProgress = 2;
        rtl::TMemoryStream out;
        EXPECT_FALSE(Decode(host, Craft(Entry(data, deflate)), out));
        EXPECT_EQ(host.progressCalls, 2) << "no progress after the cancel";
        const std::string written = Output(out);
        EXPECT_LT(written.size(), data.size());
        EXPECT_TRUE(data.compare(0, written.size(), written) == 0) << "what was written is the start of the data";
    }
}

TEST(DecoderHost, PasswordQuestionAnswersDecideTheEntry) {
    const std::string text = testsupport::TextBytes(20000, 5);
    const CraftedInput input = Craft(Entry(text, true, "richtig"));
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        bool suppressQuestion;
        bool decoded;
        size_t questions;
    } cases[] = {
        {"skipped", {}, false, false, 1},
        {"right password given", {"richtig"}, false, true, 1},
        {"asked again after a wrong answer", {"falsch", "richtig"}, false, true, 2},
        {"wrong answer, then skipped", {"falsch"}, false, false, 2},
        {"question suppressed", {"richtig"}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHost host;
        host.passwordAnswers = c.answers;
        TEntryDecodeSettings settings;
        settings.Password = "falsch";
        settings.SuppressPasswordEvent = c.suppressQuestion;
        rtl::TMemoryStream out;
        EXPECT_EQ(Decode(host, input, out, settings), c.decoded);
        EXPECT_EQ(host.passwordsAsked, std::vector<std::u16string>(c.questions, u"e.bin"));
        EXPECT_TRUE(Output(out) == (c.decoded ? text : ""));
    }
}

TEST(DecoderHost, ShortWriteIsWrittenAgainOrCancelsTheRun) {
    const std::string text = testsupport::TextBytes(150000, 6);
    for (const bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        const CraftedInput input = Craft(Entry(text, deflate));
        {  // Two short writes, each written again at the same place.
            ScriptedHost host;
            host.retriesAllowed = 2;
            ShortWriteStream out;
            out.shortWrites = 2;
            EXPECT_TRUE(Decode(host, input, out));
            EXPECT_EQ(host.shortWrites, 2);
            EXPECT_TRUE(Output(out) == text);
        }
        {  // The host cancels at the first one: the entry ends there.
            ScriptedHost host;
            ShortWriteStream out;
            out.shortWrites = 2;
            EXPECT_FALSE(Decode(host, input, out));
            EXPECT_EQ(host.shortWrites, 1);
            EXPECT_LT(out.Size(), int64_t(text.size()));
        }
    }
}

}  // namespace
