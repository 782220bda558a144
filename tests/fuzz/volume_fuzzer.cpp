// libFuzzer target for multi-volume archives: the input is a set of volume files, written to a folder of the
// process's own as name.z01, name.z02, ... and name.zip (the last volume), opened by name and run through the
// shared harness, so that volume requests, reads that continue on the next volume and hostile volume numbers in
// the records are fuzzed.
//
// Input: one byte n (2 + n % 3 volumes), then for each volume but the last its length less one (little-endian
// 16 bits, so 1 to 64 KiB; cut to what is left), then the volumes' bytes; the last volume takes the rest.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fuzz/archive_harness.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "volume-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

std::vector<std::string> SplitIntoVolumes(const uint8_t* data, size_t size) {
    if (size < 1) return {};
    const size_t count = 2 + data[0] % 3;
    size_t at = 1;
    std::vector<size_t> lengths;
    for (size_t i = 0; i + 1 < count; ++i) {
        if (at + 2 > size) return {};
        lengths.push_back((size_t(data[at]) | size_t(data[at + 1]) << 8) + 1);
        at += 2;
    }
    std::vector<std::string> volumes;
    for (size_t length : lengths) {
        length = std::min(length, size - at);
        volumes.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    volumes.emplace_back(reinterpret_cast<const char*>(data + at), size - at);
    return volumes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> volumes = SplitIntoVolumes(data, size);
    if (volumes.empty()) return 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(Folder(), ignored)) fs::remove(entry.path(), ignored);
    for (size_t i = 0; i < volumes.size(); ++i) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".z%02zu", i + 1);
        const fs::path file = Folder() / (i + 1 == volumes.size() ? std::string("v.zip") : "v" + std::string(suffix));
        std::ofstream(file, std::ios::binary).write(volumes[i].data(), std::streamsize(volumes[i].size()));
    }

    // No dialogs service: a request for a volume that is not there is answered as Cancel.
    zipengine::TZipArchiver arc;
    fuzzharness::TPasswordOffers passwords;
    fuzzharness::PrepareArchiver(arc, passwords, data, size);
    arc.SetFileName((Folder() / "v.zip").u16string());
    try {
        arc.OpenArchive(0);
    } catch (const rtl::Exception&) {
        return 0;
    }
    fuzzharness::ExerciseOpenArchive(arc, passwords);
    return 0;
}
