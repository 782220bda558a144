// Passwords as the decoder takes them: UTF-8 from the caller, tried in that form and in the system code page's,
// with a second decode when the form that passed the check fails the data; and a password too long for key
// derivation is a wrong one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/archiver.h"
#include "engine/crypto/pbkdf2.h"
#include "engine/errors.h"
#include "engine/extract/password_forms.h"
#include "rtl/codepages.h"
#include "rtl/streams.h"
#include "rtl/strings.h"
#include "tests/engine/extract/driver_support.h"
#include "tests/support/archive_builder.h"
#include "tests/support/password_samples.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zipengine;
using namespace drivertest;
using testsupport::CraftedEntry;
using testsupport::Entry;
using testsupport::kAnsi;
using testsupport::kUtf8;

CraftedEntry Classic(std::string name, std::string data, std::string password) {
    CraftedEntry e = Entry(std::move(name), std::move(data));
    e.classicPassword = std::move(password);
    return e;
}

// The code pages of a German Windows system for the lifetime of the object.
class GermanCodePages {
public:
    GermanCodePages() { rtl::SetCodePages(1252, 850); }
    ~GermanCodePages() { rtl::SetCodePages(0, 0); }
};

TEST(PasswordTest, FormsAreUtf8ThenTheAnsiCodePage) {
    struct Case {
        int codePage;
        std::string password;
        std::vector<std::string> forms;
    };
    const std::vector<Case> cases = {
        {1252, "plain ascii", {"plain ascii"}},
        {1252, kUtf8, {kUtf8, kAnsi}},
        {1252, "\xE2\x82\xAC", {"\xE2\x82\xAC", "\x80"}},  // the euro sign
        {1252, kAnsi, {kAnsi}},                            // not UTF-8: taken as it stands
        {1252, "\xD0\x96", {"\xD0\x96"}},                  // Cyrillic Zhe: not in 1252
        {1251, "\xD0\x96", {"\xD0\x96", "\xC6"}},
        {1252, "", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        rtl::SetCodePages(c.codePage, 866);
        EXPECT_EQ(PasswordForms(c.password), c.forms);
    }
    rtl::SetCodePages(0, 0);
}

// Whichever form made the archive, the UTF-8 password opens it, given beforehand or typed in the default dialog.
TEST(PasswordTest, NonAsciiPasswordOpensArchivesMadeWithEitherForm) {
    GermanCodePages codePages;
    testsupport::TempDir tmp;
    struct Archive {
        const char* name;
        std::string bytes;
    };
    const std::vector<Archive> archives = {
        {"traditional-utf8.zip", testsupport::BuildZip({Classic("a.txt", "first\n", kUtf8),
                                                        Classic("b.txt", testsupport::TextBytes(3000), kUtf8)})},
        {"traditional-ansi.zip", testsupport::BuildZip({Classic("a.txt", "first\n", kAnsi),
                                                        Classic("b.txt", testsupport::TextBytes(3000), kAnsi)})},
        {"aes-utf8.zip", testsupport::BuildZip(
                             {Entry("a.txt", "first\n", kUtf8), Entry("b.txt", testsupport::TextBytes(3000), kUtf8)})},
        {"aes-ansi.zip", testsupport::BuildZip(
                             {Entry("a.txt", "first\n", kAnsi), Entry("b.txt", testsupport::TextBytes(3000), kAnsi)})},
    };
    const std::map<std::string, std::string> expected = {{"a.txt", "first\n"}, {"b.txt", testsupport::TextBytes(3000)}};
    for (const Archive& a : archives) {
        for (const bool typed : {false, true}) {
            SCOPED_TRACE(std::string(a.name) + (typed ? " typed" : " given"));
            const fs::path dest = tmp / (std::string(a.name) + (typed ? "-typed" : "-given"));
            testsupport::ScriptedDialogs dialogs;
            if (typed) dialogs.QueuePassword(rtl::FromUtf8(kUtf8));
            TZipArchiver arc;
            OpenForExtraction(arc, WriteArchive(tmp, a.name, a.bytes), dest, typed ? "" : kUtf8);
            std::vector<Failure> failures;
            RecordFailures(arc, failures);
            arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
            EXPECT_TRUE(failures.empty());
            EXPECT_EQ(FilesBelow(dest), expected);
            EXPECT_EQ(dialogs.History().size(), typed ? 1u : 0u);
            EXPECT_EQ(arc.Password(), kUtf8);
            EXPECT_TRUE(arc.IsFilePasswordValid(u"b.txt", kUtf8));
            arc.CloseArchive();
        }
    }
}

// The 11 header bytes, searched from a seed, with which the check byte comes out right for every password given.
std::string HeaderPassingFor(const std::vector<std::string>& passwords, uint8_t check) {
    for (uint32_t seed = 0;; ++seed) {
        std::string header(11, '\0');
        for (size_t i = 0; i < 4; ++i) header[i] = char(seed >> (8 * i));
        const std::string stored = testsupport::ClassicCipher(passwords.front()).Encrypt(header + char(check));
        bool all = true;
        for (const std::string& password : passwords)
            all = all && uint8_t(testsupport::ClassicCipher(password).Decrypt(stored)[11]) == check;
        if (all) return header;
    }
}

// The traditional check byte lets a wrong form pass once in 256: its decode fails, and the form that made the
// entry is tried next. When no form decodes, the entry fails, and no question is asked either way.
TEST(PasswordTest, AFormThatPassesTheCheckButFailsTheDataMakesWayForTheNext) {
    GermanCodePages codePages;
    testsupport::TempDir tmp;
    const std::string data = testsupport::TextBytes(5000, 7);
    struct Case {
        const char* name;
        std::string madeWith;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"made with the code page form", kAnsi, true},
        {"made with another password", "other", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftedEntry entry = Classic("a.txt", data, c.madeWith);
        entry.classicHeader = HeaderPassingFor({c.madeWith, kUtf8, kAnsi}, uint8_t(testsupport::Crc32Of(data) >> 24));
        const fs::path archive = WriteArchive(tmp, "chance.zip", testsupport::BuildZip({entry}));

        TZipArchiver arc;
        testsupport::ScriptedDialogs dialogs;
        const fs::path dest = tmp / (c.opens ? "opened" : "failed");
        OpenForExtraction(arc, archive, dest, kUtf8);
        std::vector<Failure> failures;
        RecordFailures(arc, failures);
        arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
        EXPECT_EQ(failures.size(), c.opens ? 0u : 1u);
        std::map<std::string, std::string> expected;
        if (c.opens) expected["a.txt"] = data;
        EXPECT_EQ(FilesBelow(dest), expected);

        rtl::TMemoryStream output;
        output.WriteBuffer("kept", 4);
        std::optional<int32_t> code;
        try {
            arc.ExtractToStream(u"a.txt", output);
        } catch (const EZAException& e) {
            code = e.NativeError;
        }
        EXPECT_TRUE(dialogs.History().empty());
        EXPECT_EQ(arc.IsFilePasswordValid(u"a.txt", kUtf8), c.opens);
        if (c.opens) {
            EXPECT_FALSE(code.has_value());
            const std::vector<uint8_t>& bytes = output.Bytes();
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "kept" + data);
        } else {
            EXPECT_EQ(code, errBadData);
        }
        arc.CloseArchive();
    }
}

// Keys cannot be derived from more than 32,768 bytes of password: such a password opens no AES entry, and the
// entry goes the way of any entry with a wrong password while the batch carries on.
TEST(PasswordTest, PasswordTooLongForKeyDerivationIsAWrongPassword) {
    testsupport::TempDir tmp;
    const fs::path archive =
        WriteArchive(tmp, "long.zip",
                     testsupport::BuildZip({Entry("secret.txt", "locked\n", "right"), Entry("open.txt", "plain\n"),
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
        arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
        EXPECT_TRUE(failures.empty());
        std::vector<std::string> names;
        for (const auto& [name, bytes] : FilesBelow(dest)) names.push_back(name);
        EXPECT_EQ(names, c.extracted);
        EXPECT_FALSE(arc.IsFilePasswordValid(u"secret.txt", tooLong));
        arc.CloseArchive();
    }
}

}  // namespace
