// Entry decoding through the public extraction calls: stored and deflated data, the final checks, unsupported
// methods, ExtractCorruptedFiles, per-piece progress, traditional encryption with a data descriptor and the
// disk-full event.
#include <gtest/gtest.h>

#include "engine/archiver.h"
#include "engine/errors.h"
#include "tests/engine/extract/driver_support.h"
#include "tests/support/archive_builder.h"
#include "tests/support/peer_tools.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zipengine;
using namespace drivertest;
using testsupport::CraftedEntry;

// Outcome of a failing case once ExtractCorruptedFiles is on. All keeps the full data, Empty
// leaves an empty file, Prefix leaves a proper leading part of the data, and StillFails reports
// the failure just as without the option.
enum class Kept { All, Empty, Prefix, StillFails };

// One crafted single-entry archive, the native code it must fail with and what the corrupted-files
// mode keeps. Every case is named e.bin, so the output path is the same for all of them.
struct DecodeCase {
    const char* label;
    CraftedEntry entry;
    int32_t failure;  // native code, 0 when the entry decodes
    Kept withCorruptedFiles;
};

// Every entry is named e.bin. The deflate flag chooses whether the builder compresses the data or
// stores it.
CraftedEntry Entry(std::string data, bool deflate) {
    return testsupport::CraftedFile("e.bin", std::move(data), deflate);
}

// Takes the entry by value, lets change edit one header field of the copy and returns it, so a
// case can spoil a single value of an otherwise valid entry.
template <typename F>
CraftedEntry With(CraftedEntry e, F change) {
    change(e);
    return e;
}

std::vector<DecodeCase> DecodeCases() {
    // The seeds keep the data the same between runs. The 3,000,000 random bytes barely shrink when
    // deflated, so the cut-short case's 1,500,000 compressed bytes end the stream well before its
    // end.
    const std::string text = testsupport::TextBytes(100000, 3);
    const std::string random = testsupport::RandomBytes(3000000, 7);
    // The CRC cases flip one bit of the recorded value. The size cases record 1,000 bytes for
    // 100,000 of output, or 5 more bytes than are stored. The 0xFF bytes relabelled as method 8
    // form no valid deflate stream. A compressed size 4,000 past the data runs into the central
    // directory and still decodes.
    return {
        {"stored in pieces", Entry(text, false), 0, Kept::All},
        {"stored over several chunks", Entry(testsupport::RandomBytes(2500000, 5), false), 0, Kept::All},
        {"deflated over several chunks", Entry(random, true), 0, Kept::All},
        {"empty stored", Entry("", false), 0, Kept::All},
        {"empty deflated", Entry("", true), 0, Kept::All},
        {"stored, wrong crc", With(Entry(text, false), [](auto& e) { e.crc = testsupport::Crc32Of(e.data) ^ 1; }),
         errBadData, Kept::All},
        {"deflated, wrong crc",
         With(Entry(random, true), [](auto& e) { e.crc = testsupport::Crc32Of(e.data) ^ 0x80000000u; }), errBadData,
         Kept::All},
        {"method 12", With(Entry(text, false), [](auto& e) { e.method = 12; }), errBadData, Kept::Empty},
        {"deflate64", With(Entry(text, true), [](auto& e) { e.method = 9; }), errDeflate64, Kept::StillFails},
        {"more output than recorded", With(Entry(text, true), [](auto& e) { e.uncompressedSize = 1000; }), errBadData,
         Kept::All},
        {"less output than recorded",
         With(Entry(text, false), [](auto& e) { e.uncompressedSize = uint32_t(e.data.size() + 5); }), errBadData,
         Kept::All},
        {"compressed size reaching into the directory",
         With(Entry(text, false), [](auto& e) { e.compressedSize = uint32_t(e.data.size() + 4000); }), 0, Kept::All},
        {"deflate data cut short", With(Entry(random, true), [](auto& e) { e.compressedSize = 1500000; }), errBadData,
         Kept::Prefix},
        {"not a deflate stream", With(Entry(std::string(5000, '\xFF'), false), [](auto& e) { e.method = 8; }),
         errBadData, Kept::Prefix},
    };
}

TEST(DecoderTest, CraftedEntriesDecodeOrFailWithTheirCode) {
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(c.label);
        // A fresh folder per case keeps one case's output from satisfying another's checks.
        testsupport::TempDir tmp;
        const fs::path archive = WriteArchive(tmp, "a.zip", testsupport::BuildZip({c.entry}));
        // The same archive is extracted twice into separate folders, once without and once with
        // ExtractCorruptedFiles.
        for (bool keepCorrupted : {false, true}) {
            SCOPED_TRACE(keepCorrupted ? "ExtractCorruptedFiles" : "default");
            const fs::path dest = tmp / (keepCorrupted ? "kept" : "plain");
            TZipArchiver arc;
            arc.SetName(u"Unzipper");
            std::vector<Failure> failures;
            // Each failure is recorded and answered with ignore, so the batch goes on.
            RecordFailures(arc, failures);
            arc.SetExtractCorruptedFiles(keepCorrupted);
            OpenForExtraction(arc, archive, dest);
            arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");

            const fs::path out = dest / "e.bin";
            // A case fails when it has a code and either the option is off or its kind is
            // StillFails. For example, deflate64 fails in both runs, while method 12 fails only in
            // the default run and leaves an empty file in the other.
            const bool fails = c.failure != 0 && (!keepCorrupted || c.withCorruptedFiles == Kept::StillFails);
            if (fails) {
                ASSERT_EQ(failures.size(), 1u);
                EXPECT_EQ(failures[0].native, c.failure);
                EXPECT_EQ(failures[0].name, u"e.bin");
                EXPECT_FALSE(fs::exists(out)) << "a failed entry leaves no file";
                // Deflate64 is reported without the component's name, bad data with it.
                EXPECT_EQ(failures[0].message.rfind(u"Unzipper: ", 0) == 0, c.failure == errBadData);
                continue;
            }
            // From here on the run passed: either the entry was good, or the option kept a file as
            // its Kept value describes.
            EXPECT_TRUE(failures.empty());
            ASSERT_TRUE(fs::exists(out));
            const std::string bytes = testsupport::ReadFile(out);
            // Good entries and All cases must reproduce the entry's data byte for byte.
            if (c.failure == 0 || c.withCorruptedFiles == Kept::All) {
                EXPECT_EQ(bytes, c.entry.data);
            } else if (c.withCorruptedFiles == Kept::Empty) {
                EXPECT_TRUE(bytes.empty());
            } else {
                // Prefix: strictly shorter than the data and equal to its start, so the kept part
                // is neither padded nor altered.
                EXPECT_LT(bytes.size(), c.entry.data.size());
                EXPECT_EQ(bytes, c.entry.data.substr(0, bytes.size()));
            }
        }
    }
}

// Zip64 sizes beyond any real file: one that overflows when added to the entry's position is cut at the central
// directory (and the entry then decodes), one that reads as negative fails the entry; neither ends the batch.
TEST(DecoderTest, HostileZip64SizesFailOnlyTheirEntry) {
    // compSize goes only into the zip64 extra field. decodes tells whether the entry is extracted
    // or reported as bad data.
    struct SizeCase {
        const char* label;
        uint64_t compSize;
        bool decodes;
    };
    const std::string data = "zip64 data";
    for (const SizeCase& c :
         {SizeCase{"near 2^63", 0x7FFFFFFFFFFFFFF0ull, true}, SizeCase{"2^64 - 256", 0xFFFFFFFFFFFFFF00ull, false},
          SizeCase{"2^63", 0x8000000000000000ull, false}}) {
        SCOPED_TRACE(c.label);
        testsupport::CraftedEntry hostile = testsupport::StoredEntry("hostile.bin", data);
        // 0xFFFFFFFF in both central size fields sends the reader to the zip64 extra block (header
        // ID 0x0001), which holds the uncompressed size followed by the compressed size.
        hostile.centralCompSize = 0xFFFFFFFF;
        hostile.centralUnCompSize = 0xFFFFFFFF;
        hostile.centralExtra =
            testsupport::ExtraBlock(0x0001, testsupport::LE64(data.size()) + testsupport::LE64(c.compSize));
        testsupport::TempDir tmp;
        // a.txt comes first, so the good entry must be written in every case, whatever happens to
        // the hostile one.
        const fs::path archive =
            WriteArchive(tmp, "a.zip", testsupport::BuildZip({testsupport::StoredEntry("a.txt", "a"), hostile}));
        TZipArchiver arc;
        std::vector<Failure> failures;
        RecordFailures(arc, failures);
        OpenForExtraction(arc, archive, tmp / "out");
        arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");

        std::map<std::string, std::string> expected = {{"a.txt", "a"}};
        if (c.decodes) expected["hostile.bin"] = data;
        EXPECT_EQ(FilesBelow(tmp / "out"), expected);
        ASSERT_EQ(failures.size(), c.decodes ? 0u : 1u);
        if (!c.decodes) {
            EXPECT_EQ(failures[0].native, errBadData);
        }
    }
}

// A local header offset the archive stream cannot be positioned at is a header that cannot be read, as one past
// the end is; the bytes at wherever the stream happens to stand are never taken for the entry.
TEST(DecoderTest, UnreachableLocalHeaderIsAReadError) {
    // Both offsets lie far past any file. The first is negative when read as a signed 64-bit
    // value, the second is positive.
    for (uint64_t offset : {0xFFFFFFFFFFFFFF00ull, 0x7FFFFFFFFFFFFFF0ull}) {
        SCOPED_TRACE(offset);
        const std::string data = "plain bytes";
        testsupport::CraftedEntry hostile = testsupport::StoredEntry("hostile.bin", data);
        // 0xFFFFFFFF in the central offset field defers to the zip64 extra block, which here holds
        // only the offset.
        hostile.centralOffset = 0xFFFFFFFF;
        hostile.centralExtra = testsupport::ExtraBlock(0x0001, testsupport::LE64(offset));
        // locked.bin shares the same unreachable offset, so IsFilePasswordValid on it must reach
        // for the local header and fail the same way.
        testsupport::CraftedEntry locked = testsupport::StoredEntry("locked.bin", data, 1);
        locked.centralOffset = 0xFFFFFFFF;
        locked.centralExtra = hostile.centralExtra;
        // After a.txt the stream stands at hostile.bin's real local header.
        testsupport::TempDir tmp;
        const fs::path archive = WriteArchive(
            tmp, "a.zip", testsupport::BuildZip({testsupport::StoredEntry("a.txt", "a"), hostile, locked}));
        TZipArchiver arc;
        std::vector<Failure> failures;
        RecordFailures(arc, failures);
        OpenForExtraction(arc, archive, tmp / "out");
        // The read error leaves ExtractFiles as an exception rather than through the failure
        // event. That is why failures stays empty and only a.txt is written.
        EXPECT_THROW(arc.ExtractFiles(u"*.*", DefaultSearchAttr, u""), rtl::EReadError);
        EXPECT_TRUE(failures.empty());
        EXPECT_EQ(FilesBelow(tmp / "out"), (std::map<std::string, std::string>{{"a.txt", "a"}}));
        EXPECT_THROW(arc.IsFilePasswordValid(u"locked.bin", "secret"), rtl::EReadError);
    }
}

TEST(DecoderTest, StoredEntryReportsProgressBeforeEachPiece) {
    testsupport::TempDir tmp;
    // z is an empty stored entry after the 100,000-byte one, so the batch holds two entries.
    const fs::path archive =
        WriteArchive(tmp, "a.zip",
                     testsupport::BuildZip({Entry(testsupport::TextBytes(100000), false),
                                            With(Entry("", false), [](auto& e) { e.name = "z"; })}));
    TZipArchiver arc;
    std::vector<double> fileProgress;
    std::vector<double> overallProgress;
    arc.OnFileProgress = [&](TZABaseArchiver*, const std::u16string&, double p, TZAProcessOperation,
                             TZAProgressPhase phase, bool&) {
        // Only ppProcess events are collected; the start and end phases stay out of the counts.
        if (phase == ppProcess) fileProgress.push_back(p);
    };
    arc.OnOverallProgress = [&](TZABaseArchiver*, double p, TZAProcessOperation, TZAProgressPhase phase, bool&) {
        if (phase == ppProcess) overallProgress.push_back(p);
    };
    OpenForExtraction(arc, archive, tmp / "out");
    arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");

    // Two pieces (65,535 + 34,465 bytes) of the first of two entries; the empty entry reports nothing.
    ASSERT_EQ(fileProgress.size(), 2u);
    // 65,535 of 100,000 bytes is 65.535 percent.
    EXPECT_NEAR(fileProgress[0], 65.535, 1e-9);
    EXPECT_NEAR(fileProgress[1], 100.0, 1e-9);
    ASSERT_EQ(overallProgress.size(), 2u);
    // Overall progress is spread over the two entries: 65.535 / 2 = 32.7675 after the first piece,
    // and 100 / 2 = 50 once the first entry is done. The empty z adds no process event.
    EXPECT_NEAR(overallProgress[0], 65.535 / 2, 1e-9);
    EXPECT_NEAR(overallProgress[1], 50.0, 1e-9);
    // The empty entry is still written, as a zero-length file.
    EXPECT_EQ(fs::file_size(tmp / "out" / "z"), 0u);
}

TEST(DecoderTest, TraditionalEntryWithDataDescriptorChecksAgainstTheTime) {
    testsupport::TempDir tmp;
    const std::string text = testsupport::TextBytes(70000, 9);
    testsupport::WriteFile(tmp / "in.txt", text);
    // Read from a pipe, zip cannot know the CRC in advance: bit 3 and a data descriptor.
    ASSERT_EQ(testsupport::RunIn(tmp.Path(), "zip -q -P secret piped.zip - < in.txt"), 0);
    TZipArchiver arc;
    std::vector<Failure> failures;
    RecordFailures(arc, failures);
    // The archive's password is given before opening, so no dialog or OnPassword event takes part.
    OpenForExtraction(arc, tmp / "piped.zip", tmp / "out", "secret");
    arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
    EXPECT_TRUE(failures.empty());
    // With bit 3 set, the check byte of the traditional encryption header is compared with the
    // high byte of the entry's DOS time rather than the CRC. Intact data here shows the right
    // password was accepted on that basis.
    EXPECT_EQ(testsupport::ReadFile(tmp / "out" / "-"), text);
}

// A destination whose writes fall short until told otherwise.
TEST(DecoderTest, ShortWritesGoToTheDiskFullEvent) {
    testsupport::TempDir tmp;
    const std::string text = testsupport::TextBytes(150000, 4);
    // A single deflated entry of 150,000 text bytes, extracted into a stream rather than a file in
    // each block below.
    const fs::path archive = WriteArchive(tmp, "a.zip", testsupport::BuildZip({Entry(text, true)}));

    {  // The handler lets the write be repeated: the piece is written again at the same place.
        TZipArchiver arc;
        std::vector<std::pair<int32_t, std::u16string>> calls;
        // Each call is logged with its volume and file name. Setting cancel to false asks for the
        // write to be made again.
        arc.OnDiskFull = [&](TZABaseArchiver*, int32_t volume, const std::u16string& file, bool& cancel) {
            calls.emplace_back(volume, file);
            cancel = false;
        };
        OpenForExtraction(arc, archive, tmp / "out");
        ShortWriteStream out;
        // Only the first write falls short, so one retry suffices and the stream ends up holding
        // the full text.
        out.shortWrites = 1;
        arc.ExtractToStream(u"e.bin", out);
        ASSERT_EQ(calls.size(), 1u);
        // The event reports volume 0 and the archive's own path, not the destination stream.
        EXPECT_EQ(calls[0].first, 0);
        EXPECT_EQ(calls[0].second, archive.u16string());
        EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), text);
    }
    {  // The handler cancels: no error, the run stops.
        TZipArchiver arc;
        int calls = 0;
        arc.OnDiskFull = [&](TZABaseArchiver*, int32_t, const std::u16string&, bool& cancel) {
            ++calls;
            cancel = true;
        };
        OpenForExtraction(arc, archive, tmp / "out");
        ShortWriteStream out;
        // 1000 short writes outlast anything this entry needs, so the only way out is the cancel,
        // taken at the first event.
        out.shortWrites = 1000;
        EXPECT_NO_THROW(arc.ExtractToStream(u"e.bin", out));
        EXPECT_EQ(calls, 1);
    }
    {  // No handler: the disk counts as full.
        // Without an OnDiskFull handler, the short write is raised as an EZAException carrying
        // errDiskFull.
        TZipArchiver arc;
        OpenForExtraction(arc, archive, tmp / "out");
        ShortWriteStream out;
        out.shortWrites = 1000;
        try {
            arc.ExtractToStream(u"e.bin", out);
            ADD_FAILURE() << "no exception";
        } catch (const EZAException& e) {
            EXPECT_EQ(e.NativeError, errDiskFull);
        }
    }
}

}  // namespace

// Entries of several chunks are read and deciphered ahead on a second thread: the results, the failures and a
// cancel from the caller's progress handler are those of every other entry, and the run ends with the worker.
TEST(DecoderTest, LongEntriesDecodeFailAndCancelAsOthersDo) {
    const std::string random = testsupport::RandomBytes(1200000, 11);  // two chunks
    // Wraps an entry so the builder encrypts it with AES under the same password that
    // OpenForExtraction receives below.
    const auto aes = [&](bool deflate) {
        return With(Entry(random, deflate), [](auto& e) { e.aesPassword = "geheim"; });
    };
    struct LongCase {
        const char* label;
        CraftedEntry entry;
    } cases[] = {
        {"stored", Entry(random, false)},
        {"deflated", Entry(random, true)},
        {"AES, stored", aes(false)},
        {"AES, deflated", aes(true)},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir tmp;
        std::string bytes = testsupport::BuildZip({c.entry});
        // good.zip is written before the flip, so the two archives differ in that single bit only.
        const fs::path good = WriteArchive(tmp, "good.zip", bytes);
        // A flipped bit in the last chunk of the stored data: the CRC or the authentication code must notice.
        bytes[bytes.size() - 400] ^= 0x10;
        const fs::path bad = WriteArchive(tmp, "bad.zip", bytes);
        for (const fs::path& archive : {good, bad}) {
            // cancelAt 0 never cancels, because progress is incremented before the comparison and
            // so starts at 1. cancelAt 2 cancels in the second process event.
            for (int cancelAt : {0, 2}) {
                SCOPED_TRACE(archive.filename().string() + " cancel at " + std::to_string(cancelAt));
                // Each archive and cancel point gets its own folder, so one run's file cannot
                // satisfy another run's check.
                const fs::path dest = tmp / ("out" + std::to_string(cancelAt) + archive.stem().string());
                TZipArchiver arc;
                std::vector<Failure> failures;
                RecordFailures(arc, failures);
                int progress = 0;
                arc.OnFileProgress = [&](TZABaseArchiver*, const std::u16string&, double, TZAProcessOperation,
                                         TZAProgressPhase phase, bool& cancel) {
                    if (phase == ppProcess && ++progress == cancelAt) cancel = true;
                };
                OpenForExtraction(arc, archive, dest, "geheim");
                arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
                // A cancel takes precedence even over the flipped bit: in bad.zip it also yields
                // no failure and no file.
                if (cancelAt != 0) {
                    EXPECT_EQ(progress, cancelAt) << "no progress after the cancel";
                    EXPECT_TRUE(failures.empty());
                    EXPECT_FALSE(fs::exists(dest / "e.bin"));
                } else if (archive == good) {
                    EXPECT_TRUE(failures.empty());
                    EXPECT_TRUE(testsupport::ReadFile(dest / "e.bin") == random);
                } else {
                    // Without a cancel, the flipped bit must surface as exactly one errBadData,
                    // whether the CRC or the AES check finds it.
                    ASSERT_EQ(failures.size(), 1u);
                    EXPECT_EQ(failures[0].native, errBadData);
                }
            }
        }
    }
}
