// Wrong passwords that an archive's encrypted entries refuse outright.
#pragma once

#include <filesystem>
#include <string>

#include "engine/archiver.h"
#include "engine/directory/dir_manager.h"
#include "rtl/streams.h"

namespace testsupport {

// A password, starting from the candidate, that every encrypted entry of the archive refuses at its check byte
// (traditional encryption) or verifier (AES), so that the engine asks for another one. Any wrong password passes
// that first check by chance (1 in 256 for the traditional cipher, 1 in 65536 for AES, with fresh random headers
// each time a test makes its archive), and a test that counts on the question must not depend on that chance.
inline std::string RefusedPassword(const std::filesystem::path& archive, std::string candidate = "wrong") {
    for (;; candidate += "!") {
        zipengine::TZipArchiver arc;
        arc.SetFileName(archive.u16string());
        arc.SetPassword(candidate);
        arc.OpenArchive(0);
        int encrypted = 0, asked = 0;
        arc.OnPassword = [&](zipengine::TZABaseArchiver*, const std::u16string&, std::string&, bool& skip) {
            ++asked;
            skip = true;
        };
        const zipengine::TZADirArray& dir = arc.DirManager()->CDir;
        for (int32_t i = 0; i < dir.Count(); ++i) {
            if (!(dir.ItemsPtr(i).CentralDir.genPurposeFlag & zipengine::gpfEncrypted)) continue;
            ++encrypted;
            rtl::TMemoryStream out;
            try {
                arc.ExtractToStream(dir.ItemsPtr(i).Name, out);
            } catch (const rtl::Exception&) {
                // Passed the first check by chance and then failed on the data: not refused outright.
            }
        }
        if (asked == encrypted) return candidate;
    }
}

}  // namespace testsupport
