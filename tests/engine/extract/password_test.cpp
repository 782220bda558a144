// Passwords as the decoder takes them: a password too long for key derivation is a wrong one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/archiver.h"
#include "engine/crypto/pbkdf2.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "tests/engine/extract/driver_support.h"

namespace {

using namespace zipengine;
using namespace drivertest;
using testsupport::CraftedEntry;

CraftedEntry Entry(std::string name, std::string data, std::optional<std::string> aesPassword = std::nullopt) {
    CraftedEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.deflate = true;
    e.aesPassword = std::move(aesPassword);
    return e;
}

// Keys cannot be derived from more than 32,768 bytes of password: such a password opens no AES entry, and the
// entry goes the way of any entry with a wrong password while the batch carries on.
TEST(PasswordTest, PasswordTooLongForKeyDerivationIsAWrongPassword) {
    testsupport::TempDir tmp;
    const fs::path archive = WriteArchive(tmp, "long.zip",
                                          testsupport::BuildZip({Entry("secret.txt", "locked\n", "right"),
                                                                 Entry("open.txt", "plain\n"),
                                                                 Entry("later.txt", "locked too\n", "right")}));
    const std::string tooLong(Pbkdf2MaxPasswordLength + 1, 'p');

    struct Case {
        const char* name;
        std::vector<std::string> answers;  // given in turn by the password event; none left: skip
        std::vector<std::string> extracted;
    };
    const std::vector<Case> cases = {
        {"skipped", {}, {"open.txt"}},
        {"asked again", {tooLong, "right"}, {"later.txt", "open.txt", "secret.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dest = tmp / c.name;
        TZipArchiver arc;
        OpenForExtraction(arc, archive, dest, tooLong);
        std::vector<Failure> failures;
        RecordFailures(arc, failures);
        size_t asked = 0;
        arc.OnPassword = [&](TZABaseArchiver*, const std::u16string&, std::string& password, bool& skip) {
            skip = asked >= c.answers.size();
            if (!skip) password = c.answers[asked];
            ++asked;
        };
        arc.ExtractFiles(u"*.*", 10431, u"");
        EXPECT_TRUE(failures.empty());
        std::vector<std::string> names;
        for (const auto& [name, bytes] : FilesBelow(dest)) names.push_back(name);
        EXPECT_EQ(names, c.extracted);
        EXPECT_FALSE(arc.IsFilePasswordValid(u"secret.txt", tooLong));
        arc.CloseArchive();
    }
}

}  // namespace
