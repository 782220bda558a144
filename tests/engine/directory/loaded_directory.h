// Directory managers over archive bytes for the directory tests, without opening the archive through the
// archiver.
#pragma once

#include <memory>
#include <string>

#include "engine/archiver.h"
#include "engine/directory/dir_manager.h"
#include "rtl/streams.h"

namespace dirtest {

// A directory manager over an archive held in memory (an application stream: no volume switching).
struct Loaded {
    explicit Loaded(const std::string& bytes, bool openCorrupted = true) {
        arc.SetOpenCorruptedArchives(openCorrupted);
        stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        stream.SetPosition(0);
        dm = std::make_unique<zipengine::TZADirManager>(&stream, false, &arc);
    }
    zipengine::TZipArchiver arc;
    rtl::TMemoryStream stream;
    std::unique_ptr<zipengine::TZADirManager> dm;
};

// The same over a file.
struct LoadedFile {
    explicit LoadedFile(const std::u16string& path, bool openCorrupted = true) : stream(path, rtl::fmOpenRead) {
        arc.SetOpenCorruptedArchives(openCorrupted);
        dm = std::make_unique<zipengine::TZADirManager>(&stream, false, &arc);
    }
    zipengine::TZipArchiver arc;
    rtl::TFileStream stream;
    std::unique_ptr<zipengine::TZADirManager> dm;
};

}  // namespace dirtest
