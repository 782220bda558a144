// Passwords through gobd-unzip: given with -p, one too long for key derivation is a wrong one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "engine/crypto/pbkdf2.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using testsupport::CraftedEntry;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

CraftedEntry Entry(std::string name, std::string data, std::optional<std::string> aesPassword = std::nullopt) {
    CraftedEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.deflate = true;
    e.aesPassword = std::move(aesPassword);
    return e;
}

TEST(GobdUnzipPassword, PasswordTooLongForKeyDerivationSkipsTheEntryAndTheRunGoesOn) {
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp / "long.zip", testsupport::BuildZip({Entry("secret.txt", "locked\n", "right"),
                                                                    Entry("open.txt", "plain\n")}));
    const std::string tooLong(zipengine::Pbkdf2MaxPasswordLength + 1, 'p');
    const std::vector<std::string> runs[] = {
        {"extract", "long.zip", "-d", "out", "-p", tooLong, "--non-interactive"},
        {"test", "long.zip", "-p", tooLong},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        const auto result = RunCli(args, tmp.Path());
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(Contains(result.err, "skipped: secret.txt: Invalid password.")) << result.err;
        EXPECT_TRUE(Contains(result.out, " of 2 entries: 0 failed, 1 skipped.")) << result.out;
    }
    EXPECT_EQ(testsupport::ReadFile(tmp / "out/open.txt"), "plain\n");
    EXPECT_FALSE(fs::exists(tmp / "out/secret.txt"));
}

}  // namespace
