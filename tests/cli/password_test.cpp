// Passwords through gobd-unzip: a non-ASCII password opens archives made with its UTF-8 bytes and with its code
// page bytes alike, given with -p or typed at the terminal; one too long for key derivation is a wrong one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/crypto/pbkdf2.h"
#include "tests/cli/cli_run.h"
#include "tests/support/archive_builder.h"
#include "tests/support/environment.h"
#include "tests/support/password_samples.h"
#include "tests/support/peer_tools.h"
#include "tests/support/refused_password.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using clitest::TerminalSession;
using testsupport::CraftedEntry;
using testsupport::Entry;
using testsupport::kAnsi;
using testsupport::kUtf8;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class NonAsciiPassword : public testing::Test {
protected:
    // The same two files, encrypted with the password's UTF-8 bytes or its code page bytes, traditionally (made
    // by zip, which takes the bytes it is given) or with AES.
    void SetUp() override {
        testsupport::WriteFile(Work() / "src/a.txt", "first\n");
        testsupport::WriteFile(Work() / "src/b.txt", testsupport::TextBytes(3000));
        for (const auto& [name, password] : {std::pair{"traditional-utf8.zip", kUtf8}, {"traditional-ansi.zip", kAnsi}})
            ASSERT_EQ(testsupport::RunIn(Work() / "src", "zip -q -P '" + password + "' ../" + name + " a.txt b.txt"),
                      0);
        for (const auto& [name, password] : {std::pair{"aes-utf8.zip", kUtf8}, {"aes-ansi.zip", kAnsi}}) {
            std::vector<CraftedEntry> entries;
            for (const char* file : {"a.txt", "b.txt"})
                entries.push_back(Entry(file, testsupport::ReadFile(Work() / "src" / file), password));
            testsupport::WriteFile(Work() / name, testsupport::BuildZip(entries));
        }
    }
    fs::path Work() const { return FTemp.Path(); }
    void ExpectExtracted(const fs::path& out) const {
        EXPECT_EQ(testsupport::ReadFile(out / "a.txt"), "first\n");
        EXPECT_EQ(testsupport::ReadFile(out / "b.txt"), testsupport::TextBytes(3000));
    }

    static constexpr const char* kArchives[] = {"traditional-utf8.zip", "traditional-ansi.zip", "aes-utf8.zip",
                                                "aes-ansi.zip"};
    // A German locale for gobd-unzip started by the test, so that its code page is 1252 wherever the tests run.
    testsupport::ScopedEnv FLocale{"LC_ALL", "de_DE.UTF-8"};
    testsupport::TempDir FTemp;
};

TEST_F(NonAsciiPassword, GivenWithPOpensEitherForm) {
    for (const char* archive : kArchives) {
        SCOPED_TRACE(archive);
        const fs::path out = Work() / (std::string("out-") + archive);
        const auto result = RunCli({"extract", archive, "-d", out.string(), "-p", kUtf8, "--non-interactive"}, Work());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(Contains(result.out, "Extracted 2 of 2 entries: 0 failed, 0 skipped.")) << result.out;
        ExpectExtracted(out);
    }
}

TEST_F(NonAsciiPassword, TypedAtThePromptOpensEitherForm) {
    for (const char* archive : kArchives) {
        SCOPED_TRACE(archive);
        const fs::path out = Work() / (std::string("typed-") + archive);
        const std::string refused = testsupport::RefusedPassword(Work() / archive, "not it");
        TerminalSession session({"extract", archive, "-d", out.string(), "-p", refused}, Work());
        ASSERT_TRUE(session.Started());
        ASSERT_TRUE(session.WaitFor("Enter password: ")) << session.Screen();
        session.Type(kUtf8 + "\n");
        // The password typed opens the second entry too: one question only.
        EXPECT_EQ(session.Finish(), 0) << session.Screen();
        EXPECT_FALSE(Contains(session.Screen(), "b.txt\"")) << session.Screen();
        ExpectExtracted(out);
    }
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
