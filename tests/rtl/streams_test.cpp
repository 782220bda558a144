#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "tests/support/temp_dir.h"

using namespace rtl;
using testsupport::TempDir;

namespace {

bool CanOpen(const std::u16string& name, uint16_t mode) {
    try {
        TFileStream s(name, mode);
        return true;
    } catch (const EFOpenError&) {
        return false;
    } catch (const EFCreateError&) {
        return false;
    }
}

}  // namespace

TEST(TFileStream, SharingModesKeepOtherOpenersOut) {
    TempDir dir;
    testsupport::WriteFile(dir / "a.zip", "data");
    const std::u16string name = dir.U16("a.zip");
    struct Case {
        uint16_t held;
        uint16_t second;
        bool allowed;
    };
    const Case cases[] = {
        {fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
        {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyWrite, false},
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareExclusive, false},
        {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareCompat, true},
        {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareDenyNone, true},
    };
    for (const auto& c : cases) {
        TFileStream held(name, c.held);
        EXPECT_EQ(CanOpen(name, c.second), c.allowed) << std::hex << c.held << " then " << c.second;
    }
    EXPECT_TRUE(CanOpen(name, fmOpenRead));  // every lock is gone with its stream
}

TEST(TFileStream, OpenErrorsCarryThePathAndReason) {
    TempDir dir;
    const std::u16string missing = dir.U16("missing.zip");
    try {
        TFileStream s(missing, fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message().rfind(u"Cannot open file \"" + missing + u"\". ", 0), 0u);
        EXPECT_GT(e.Message().size(), missing.size() + 20);
    }
    // A folder is not a file.
    EXPECT_FALSE(CanOpen(dir.U16(), fmOpenRead));
}

TEST(TFileStream, CreateReplacesASymbolicLinkInsteadOfWritingThroughIt) {
    TempDir dir;
    testsupport::WriteFile(dir / "target.txt", "keep");
    ASSERT_EQ(symlink((dir / "target.txt").c_str(), (dir / "link.txt").c_str()), 0);
    {
        TFileStream s(dir.U16("link.txt"), fmCreate);
        s.WriteBuffer("new", 3);
    }
    EXPECT_EQ(testsupport::ReadFile(dir / "target.txt"), "keep");
    EXPECT_EQ(testsupport::ReadFile(dir / "link.txt"), "new");
    struct stat st {};
    ASSERT_EQ(lstat((dir / "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(TFileStream, ReadWriteSeekAndBackslashPaths) {
    TempDir dir;
    std::u16string name = dir.U16() + u"\\b.bin";
    {
        TFileStream s(name, fmCreate);
        s.WriteBuffer("0123456789", 10);
        EXPECT_EQ(s.Size(), 10);
        s.SetSize(4);
        EXPECT_EQ(s.Size(), 4);
    }
    TFileStream s(name, fmOpenRead);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    s.SetPosition(1);
    s.ReadBuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "123");
    EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
}

TEST(TMemoryStream, ReadWriteSeekAndCopy) {
    TMemoryStream m;
    m.WriteBuffer("hello", 5);
    m.SetPosition(10);
    m.WriteBuffer("!", 1);  // writing past the end grows with zeros
    EXPECT_EQ(m.Size(), 11);
    EXPECT_EQ(m.Bytes()[7], 0);
    m.SetPosition(0);
    TMemoryStream copy;
    copy.CopyFrom(m, 5);
    EXPECT_EQ(std::string(copy.Bytes().begin(), copy.Bytes().end()), "hello");
    char c;
    m.SetPosition(11);
    EXPECT_EQ(m.Read(&c, 1), 0);
    EXPECT_THROW(m.ReadBuffer(&c, 1), EReadError);
    TStringStream s("abc");
    EXPECT_EQ(s.DataString(), "abc");
}
