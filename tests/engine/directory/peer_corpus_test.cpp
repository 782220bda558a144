#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/directory/dir_manager.h"
#include "rtl/exceptions.h"
#include "tests/engine/directory/loaded_directory.h"

using namespace zipengine;
namespace fs = std::filesystem;

// Every archive of the peer corpus loads or fails with an engine or stream error: no crash, no other exception,
// and whatever loads has each name findable through the index.
TEST(DirPeerCorpus, EveryArchiveLoadsOrFailsCleanly) {
    const fs::path corpus = ZE_PEER_CORPUS;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "peer corpus not found at " << corpus;
    int files = 0, loaded = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".zip") continue;
        ++files;
        for (bool openCorrupted : {true, false}) {
            SCOPED_TRACE(entry.path().string() + (openCorrupted ? " (open corrupted)" : ""));
            dirtest::LoadedFile file(entry.path().u16string(), openCorrupted);
            try {
                file.dm->HasCentralDirEnd();
                file.dm->LoadDir();
            } catch (const rtl::Exception&) {
                continue;
            }
            ++loaded;
            TZADirArray& dir = file.dm->CDir;
            for (int32_t i = 0; i < dir.Count(); ++i) {
                int32_t no = -1;
                ASSERT_TRUE(dir.FileExists(dir.ItemsPtr(i).Name, no));
                EXPECT_EQ(TZADirArray::NameKey(dir.ItemsPtr(no).Name), TZADirArray::NameKey(dir.ItemsPtr(i).Name));
            }
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_GT(loaded, files);  // most archives load in both modes
}
