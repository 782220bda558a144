// One pass of the engine over untrusted archive bytes: open them from a memory stream, list every entry, decode
// each into memory, read windows of the first entries, probe a password and test the whole archive. Engine and
// stream errors are the expected answer to bad input and are swallowed; anything else (a crash, a sanitizer
// report, an exception of another family such as std::bad_alloc, a hang) is a fault. Shared by the libFuzzer
// target and by the test that replays committed reproducers.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/archiver.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"

namespace fuzzharness {

// Entries recorded as larger than this are listed but not decoded into memory: a big entry is legitimate, and
// the harness must not mistake its size for a fault. A tiny input that still makes the engine allocate or write
// far more than its recorded sizes allow shows up as an out-of-memory report instead.
constexpr int64_t MaxDecodedEntrySize = int64_t(64) << 20;
// Bounds the work per input so that archives with many entries stay fast to fuzz.
constexpr int MaxDecodedEntries = 64;

// Offers each candidate password once per entry, then skips the entry.
class TPasswordOffers {
public:
    void operator()(zipengine::TZABaseArchiver*, const std::u16string& fileName, std::string& newPassword,
                    bool& skipFile) {
        static const std::array<const char*, 3> candidates = {"foofoofoo", "foo", "1234"};
        size_t& offered = FOffered[fileName];
        if (offered < candidates.size()) {
            newPassword = candidates[offered++];
            skipFile = false;
        } else {
            skipFile = true;
        }
    }
    void Reset() { FOffered.clear(); }

private:
    std::map<std::u16string, size_t> FOffered;
};

struct TListedEntry {
    std::u16string Name;
    int64_t UncompressedSize = 0;
};

template <typename Operation>
void IgnoringEngineErrors(Operation operation) {
    try {
        operation();
    } catch (const rtl::Exception&) {
        // The engine's answer to bad input.
    }
}

// Reads a few windows of an entry: its start, its middle, its last byte, and one past its end. When the whole
// entry decoded (whole is not null), a window that was read must hold the same bytes as the whole decode.
inline void ReadWindows(zipengine::TZipArchiver& arc, const TListedEntry& entry, const std::vector<uint8_t>* whole) {
    const int64_t size = entry.UncompressedSize;
    const std::array<std::pair<int64_t, int32_t>, 4> windows = {{
        {0, static_cast<int32_t>(std::min<int64_t>(size, 256))},
        {size / 2, static_cast<int32_t>(std::min<int64_t>(size - size / 2, 64))},
        {size > 0 ? size - 1 : 0, 1},
        {size, 1},
    }};
    std::vector<uint8_t> buffer;
    for (const auto& window : windows) {
        const int64_t start = window.first;
        const int32_t count = window.second;
        if (start < 0 || count < 0) continue;
        buffer.assign(static_cast<size_t>(count) + 1, 0);
        bool read = false;
        IgnoringEngineErrors([&] {
            arc.ExtractToBuffer(entry.Name, buffer.data(), count, start);
            read = true;
        });
        if (read && whole != nullptr && start + count <= static_cast<int64_t>(whole->size()) &&
            !std::equal(buffer.begin(), buffer.begin() + count, whole->begin() + start)) {
            std::fprintf(stderr, "window %lld+%d of an entry differs from the entry's whole decode\n",
                         static_cast<long long>(start), count);
            std::abort();
        }
    }
}

// Answers the engine's questions the way the harness needs: candidate passwords in turn, "ignore" for failures.
// A set last bit of the input (in a well-formed archive part of the end record's comment length, mostly zero)
// lets the decoder keep the output of damaged entries, so that that path is fuzzed too.
inline void PrepareArchiver(zipengine::TZipArchiver& arc, TPasswordOffers& passwords, const uint8_t* data,
                            size_t size) {
    arc.OnPassword = [&passwords](zipengine::TZABaseArchiver* sender, const std::u16string& fileName,
                                  std::string& newPassword,
                                  bool& skipFile) { passwords(sender, fileName, newPassword, skipFile); };
    arc.OnProcessFileFailure = [](zipengine::TZABaseArchiver*, const std::u16string&, zipengine::TZAProcessOperation,
                                  int32_t, int32_t, const std::u16string&,
                                  zipengine::TZAAction& action) { action = zipengine::fxaIgnore; };
    if (size > 0 && (data[size - 1] & 1) != 0) arc.SetExtractCorruptedFiles(true);
}

// Lists every entry of the open archive, decodes each into memory, reads windows of the first entries, probes a
// password and tests the whole archive; closes the archive.
inline void ExerciseOpenArchive(zipengine::TZipArchiver& arc, TPasswordOffers& passwords) {
    std::vector<TListedEntry> entries;
    IgnoringEngineErrors([&] {
        zipengine::TZAArchiveItem item;
        for (bool found = arc.FindFirst(u"*.*", item, zipengine::DefaultSearchAttr, u""); found;
             found = arc.FindNext(item))
            entries.push_back({item.StoredPath + item.FileName, item.UncompressedSize});
    });

    int decoded = 0;
    for (const TListedEntry& entry : entries) {
        if (decoded++ >= MaxDecodedEntries) break;
        if (entry.UncompressedSize < 0 || entry.UncompressedSize > MaxDecodedEntrySize) continue;
        rtl::TMemoryStream output;
        bool whole = false;
        IgnoringEngineErrors([&] {
            arc.ExtractToStream(entry.Name, output);
            whole = true;
        });
        if (decoded <= 4) ReadWindows(arc, entry, whole ? &output.Bytes() : nullptr);
    }

    if (!entries.empty()) {
        IgnoringEngineErrors([&] { arc.IsFilePasswordValid(entries.front().Name, "foofoofoo"); });
        IgnoringEngineErrors([&] { arc.IsFilePasswordValid(entries.front().Name, "wrong"); });
    }

    // A batch over every entry, with the failure event answering "ignore". Testing discards the output, so
    // large recorded sizes are no reason to leave an entry out here: memory must not follow them.
    if (entries.size() <= MaxDecodedEntries) {
        passwords.Reset();
        IgnoringEngineErrors([&] { arc.TestFiles(u"*.*", zipengine::DefaultSearchAttr, u""); });
    }

    arc.CloseArchive();
}

// The input bytes as an archive in memory.
inline void RunArchiveHarness(const uint8_t* data, size_t size) {
    rtl::TMemoryStream archive;
    if (size > 0) archive.WriteBuffer(data, static_cast<int64_t>(size));
    archive.SetPosition(0);

    zipengine::TZipArchiver arc;
    TPasswordOffers passwords;
    PrepareArchiver(arc, passwords, data, size);
    try {
        arc.OpenArchive(archive, false);
    } catch (const rtl::Exception&) {
        return;
    }
    ExerciseOpenArchive(arc, passwords);
}

}  // namespace fuzzharness
