/*
 * Tests the rtl streams: TFileStream sharing modes, open errors, creation over a symbolic link,
 * reading, writing, resizing and the buffered read window, then TMemoryStream growth and copying
 * and TStringStream contents. Each file test works in its own TempDir, and CanOpen turns a refused
 * open into false.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "tests/support/temp_dir.h"

using namespace rtl;
using testsupport::TempDir;

namespace {

// Only the two open and create errors count as a refusal; any other exception escapes and fails
// the test. The stream closes at the end of the try block, so a successful probe holds no lock.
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
    // Compat held shuts out even a deny-none reader. Two deny-write readers coexist, but
    // deny-write rejects a second opener that wants write access.
    const Case cases[] = {
        {fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
        {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyWrite, false},
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareExclusive, false},
        {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareCompat, true},
        {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareDenyNone, true},
    };
    for (const auto& c : cases) {
        // Lives for one iteration only, so each case starts with no other opener.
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
        // rfind with start 0 is a starts-with test on the message.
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
    // lstat does not follow links, so a regular file here proves the link itself was replaced.
    ASSERT_EQ(lstat((dir / "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(TFileStream, ReadWriteSeekAndBackslashPaths) {
    TempDir dir;
    // Appends with a backslash to a native folder path, so mixed separators must resolve.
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
    // Read returns the bytes actually available (4 after the truncation) instead of failing.
    EXPECT_EQ(s.Read(buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    s.SetPosition(1);
    s.ReadBuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "123");
    // The position is 4, equal to the size, so ReadBuffer cannot fill even one byte and throws.
    EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
}

TEST(TMemoryStream, ReadWriteSeekAndCopy) {
    TMemoryStream m;
    m.WriteBuffer("hello", 5);
    m.SetPosition(10);
    m.WriteBuffer("!", 1);  // writing past the end grows with zeros
    EXPECT_EQ(m.Size(), 11);
    // Index 7 lies in the gap 5..9 left by seeking to 10.
    EXPECT_EQ(m.Bytes()[7], 0);
    m.SetPosition(0);
    TMemoryStream copy;
    // Copies 5 bytes from m's current position, which is 0 after the seek above.
    copy.CopyFrom(m, 5);
    EXPECT_EQ(std::string(copy.Bytes().begin(), copy.Bytes().end()), "hello");
    char c;
    m.SetPosition(11);
    // At the end, Read gives 0 while ReadBuffer throws.
    EXPECT_EQ(m.Read(&c, 1), 0);
    EXPECT_THROW(m.ReadBuffer(&c, 1), EReadError);
    TStringStream s("abc");
    EXPECT_EQ(s.DataString(), "abc");
}

// Reads through the window must see exactly the file: across the window's edges, after seeks either way, around a
// read longer than the window, and after the stream's own writes and size changes.
TEST(TFileStream, BufferedReadsSeeTheFileAsItIs) {
    TempDir dir;
    std::u16string name = dir.U16("window.bin");
    std::string content(1000, '\0');
    // Byte i holds 'a' + i % 26, so any slice can be predicted: position 20 is 'u' and 21 is 'v'.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    {
        TFileStream s(name, fmCreate);
        s.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
    }
    TFileStream s(name, fmOpenReadWrite);
    s.BufferReads(64);
    const struct {
        int64_t Position;
        int64_t Length;
    } reads[] = {{0, 10}, {10, 60}, {70, 63}, {500, 1}, {40, 30}, {100, 200}, {990, 30}, {999, 1}, {1000, 5}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.Position);
        std::string got(static_cast<size_t>(r.Length), '\0');
        s.SetPosition(r.Position);
        const int64_t n = s.Read(got.data(), r.Length);
        // Clamps to what remains: for 990 and 30 this gives min(30, 10) = 10, and at 1000 it gives
        // 0.
        const int64_t expected = std::max<int64_t>(0, std::min<int64_t>(r.Length, 1000 - r.Position));
        ASSERT_EQ(n, expected);
        EXPECT_EQ(got.substr(0, static_cast<size_t>(n)),
                  content.substr(static_cast<size_t>(r.Position), static_cast<size_t>(n)));
        EXPECT_EQ(s.Position(), r.Position + n);
    }
    // The stream's own write lands inside the window that the last small read filled.
    s.SetPosition(20);
    char four[4];
    s.ReadBuffer(four, 4);
    s.SetPosition(22);
    s.WriteBuffer("XY", 2);
    s.SetPosition(20);
    s.ReadBuffer(four, 4);
    // 'u' and 'v' from the file and then the written "XY"; the window must reflect the write.
    EXPECT_EQ(std::string(four, 4), "uvXY");
    s.SetSize(21);
    s.SetPosition(20);
    // After shrinking to 21 bytes, only one byte remains from position 20.
    EXPECT_EQ(s.Read(four, 4), 1);
    EXPECT_EQ(s.Seek(0, TSeekOrigin::soEnd), 21);
    // A target before the start returns -1 and leaves the position at 21.
    EXPECT_EQ(s.Seek(-30, TSeekOrigin::soCurrent), -1);
    EXPECT_EQ(s.Position(), 21);
}
