// Where and how extracted entries land on disk: times from the extra blocks, Unix permission bits, folders that
// are links, link entries, and a full disk.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "engine/archiver.h"
#include "tests/engine/extract/driver_support.h"
#include "tests/support/archive_builder.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zipengine;
using namespace drivertest;
using testsupport::CraftedEntry;
using testsupport::LE16;
using testsupport::LE32;
using testsupport::LE64;

// The high byte of the made-by version names the host system, and the mode in the upper half of
// the external attributes is only read when that byte is 3 (Unix), as in the ZIP format.
constexpr uint16_t kMadeOnUnix = 3 << 8 | 30;

// Builds a plain file entry with the given name and data, which defaults to "data".
CraftedEntry Entry(std::string name, std::string data = "data") {
    return testsupport::CraftedFile(std::move(name), std::move(data));
}

// Builds a file entry that claims to be made on Unix and carries the given mode in its attributes.
CraftedEntry UnixEntry(std::string name, uint32_t mode, std::string data = "data") {
    CraftedEntry e = Entry(std::move(name), std::move(data));
    e.versionMadeBy = kMadeOnUnix;
    // The Unix mode sits in the upper 16 bits and the DOS attributes in the lower ones; for
    // example, 0100755 becomes 0x81ED0020, with 0x20 as the archive bit.
    e.externalAttr = mode << 16 | 0x20;
    return e;
}

// Builds an extended timestamp block: a flag byte of 1 means that only the modification time
// follows, so the data is 5 bytes long.
std::string ExtendedTimestamp(int32_t seconds) {
    return LE16(0x5455) + LE16(5) + char(1) + LE32(static_cast<uint32_t>(seconds));
}

// Builds the older Unix block: 8 bytes of data, with the access time before the modification time,
// each in 32 bits.
std::string OldUnixTimes(uint32_t access, uint32_t modification) {
    return LE16(0x5855) + LE16(8) + LE32(access) + LE32(modification);
}

// Builds an NTFS block: 4 reserved bytes, then tag 1 with 24 bytes holding three 64-bit times
// (modification, access, creation), which makes 32 bytes of data.
std::string NtfsTimes(int64_t seconds, int32_t nanoseconds) {
    // NTFS times count 100 ns ticks from 1601; 11644473600 seconds separate that from 1970, and
    // 500000000 ns adds 5000000 ticks.
    const uint64_t ticks = uint64_t(seconds + 11644473600LL) * 10000000u + uint64_t(nanoseconds / 100);
    return LE16(0x000A) + LE16(32) + LE32(0) + LE16(1) + LE16(24) + LE64(ticks) + LE64(ticks) + LE64(ticks);
}

// Stats the path without following a final link, so the checks see a link itself rather than its
// target.
struct stat StatOf(const fs::path& path) {
    struct stat st {};
    // On failure this only records an error, so the caller goes on with a zeroed stat.
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Sets the umask for the lifetime of the object.
class Umask {
public:
    // umask returns the previous mask, which is kept so that the destructor can restore it.
    explicit Umask(mode_t mask) : FOld(umask(mask)) {}
    ~Umask() { umask(FOld); }

private:
    mode_t FOld;
};

// Opens the archive for extraction into dest, records each per-entry failure, and extracts every
// entry that matches "*.*".
void Extract(const fs::path& archive, const fs::path& dest, std::vector<Failure>& failures) {
    TZipArchiver arc;
    RecordFailures(arc, failures);
    OpenForExtraction(arc, archive, dest);
    arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
}

// The ntfs-wins case expects the NTFS block to beat the extended one, and extended-wins expects
// the extended block to beat the older Unix one; the short-block and short-old-unix cases expect a
// block too short for its time to fall back to the DOS time.
TEST(OutputTest, TimesComeFromTheExtraBlocksAndModesFromUnixEntries) {
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    Umask mask(022);
    struct Case {
        CraftedEntry entry;
        time_t seconds;
        long nanoseconds;
        mode_t mode;
    };
    const time_t dosNoon = 1577876400;  // the builder's DOS time, 2020-01-01 12:00 in Berlin
    auto withExtra = [](CraftedEntry e, std::string extra) {
        e.extra = std::move(extra);
        return e;
    };
    auto withAttr = [](CraftedEntry e, uint32_t attr) {
        e.externalAttr = attr;
        return e;
    };
    // Modes are checked under umask 022: 06777 loses its setuid and setgid bits and becomes 0777 &
    // ~022 = 0755. The read-only DOS bit (0x01) clears every write bit, even over a Unix mode of
    // 0644.
    const std::vector<Case> cases = {
        {Entry("dos.txt"), dosNoon, 0, 0644},
        {withExtra(Entry("unix-time.txt"), ExtendedTimestamp(1600000000)), 1600000000, 0, 0644},
        {withExtra(Entry("ntfs-wins.txt"), ExtendedTimestamp(1500000000) + NtfsTimes(1600000000, 500000000)),
         1600000000, 500000000, 0644},
        {withExtra(Entry("short-block.txt"), LE16(0x5455) + LE16(1) + char(1)), dosNoon, 0, 0644},
        {withExtra(Entry("old-unix.txt"), OldUnixTimes(1, 1600000000)), 1600000000, 0, 0644},
        {withExtra(Entry("extended-wins.txt"), OldUnixTimes(1, 1500000000) + ExtendedTimestamp(1600000000)), 1600000000,
         0, 0644},
        {withExtra(Entry("short-old-unix.txt"), LE16(0x5855) + LE16(4) + LE32(1600000000)), dosNoon, 0, 0644},
        {UnixEntry("script.sh", 0100755), dosNoon, 0, 0755},
        {UnixEntry("private.txt", 0100600), dosNoon, 0, 0600},
        {UnixEntry("setuid", 0106777), dosNoon, 0, 0755},  // no setuid or setgid; the umask applies
        {UnixEntry("no-mode.txt", 0), dosNoon, 0, 0644},
        {withAttr(Entry("read-only.txt"), 0x21), dosNoon, 0, 0444},
        {withAttr(UnixEntry("windows-bits.txt", 0100644), 0x81A40021), dosNoon, 0, 0444},
    };
    std::vector<CraftedEntry> entries;
    for (const Case& c : cases) entries.push_back(c.entry);
    testsupport::TempDir tmp;
    // Each case is a separate entry of one archive, so a single extraction covers all of them.
    const fs::path archive = WriteArchive(tmp, "times.zip", testsupport::BuildZip(entries));
    std::vector<Failure> failures;
    Extract(archive, tmp / "out", failures);

    EXPECT_TRUE(failures.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.name);
        // Masking with 07777 drops the file type bits and keeps the permission, setuid, setgid and
        // sticky bits.
        const struct stat st = StatOf(tmp / "out" / c.entry.name);
        EXPECT_EQ(st.st_mtim.tv_sec, c.seconds);
        EXPECT_EQ(st.st_mtim.tv_nsec, c.nanoseconds);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

// locked and locked/deeper give no write permission, yet files are extracted into them. This only
// works if the folder modes and times are applied after the folder contents, and it also means
// that writing those contents cannot move the folder times away from dosNoon.
TEST(OutputTest, FolderEntriesGetTheirModesAndTimesAfterTheirContents) {
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    const time_t dosNoon = 1577876400;  // the builder's DOS time, 2020-01-01 12:00 in Berlin
    Umask mask(022);
    testsupport::TempDir tmp;
    const fs::path archive =
        WriteArchive(tmp, "folders.zip",
                     testsupport::BuildZip({UnixEntry("private/", 040750, ""), UnixEntry("locked/", 040555, ""),
                                            Entry("locked/inside.txt"), UnixEntry("locked/deeper/", 040500, ""),
                                            Entry("locked/deeper/file.txt"), UnixEntry("open/", 040777, ""),
                                            Entry("plain/", ""), UnixEntry("./", 040700, "")}));
    std::vector<Failure> failures;
    Extract(archive, tmp / "out", failures);

    EXPECT_TRUE(failures.empty());
    // open loses its group and other write bits to the umask. plain has no Unix mode and gets the
    // default. The "./" entry, which names the destination itself, leaves its mode at 0755.
    const struct {
        const char* folder;
        mode_t mode;
    } expected[] = {{"private", 0750}, {"locked", 0555}, {"locked/deeper", 0500},
                    {"open", 0755},    {"plain", 0755},  {".", 0755}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.folder);
        const struct stat st = StatOf(tmp / "out" / e.folder);
        EXPECT_EQ(st.st_mode & 07777, e.mode);
        // The time of the destination is not checked, because only the folder entries are expected
        // to carry the DOS time.
        if (std::string(e.folder) != ".") EXPECT_EQ(st.st_mtim.tv_sec, dosNoon);
    }
    EXPECT_TRUE(fs::exists(tmp / "out/locked/inside.txt"));
    EXPECT_TRUE(fs::exists(tmp / "out/locked/deeper/file.txt"));
}

// out/docs is a link to a folder outside the destination before extraction starts. The two entries
// below docs must not be written through that link, while the file entry named docs comes later
// and may take its place.
TEST(OutputTest, FolderThatIsALinkIsNotFollowed) {
    testsupport::TempDir tmp;
    const fs::path archive = WriteArchive(
        tmp, "a.zip",
        testsupport::BuildZip({Entry("docs/a.txt"), Entry("docs/sub/b.txt"), Entry("docs"), Entry("plain.txt")}));
    const fs::path dest = tmp / "out";
    fs::create_directories(dest);
    fs::create_directories(tmp / "outside");
    fs::create_directory_symlink(tmp / "outside", dest / "docs");

    std::vector<Failure> failures;
    Extract(archive, dest, failures);

    // One failure is expected for each of the two entries below docs; the batch goes on with the
    // rest.
    ASSERT_EQ(failures.size(), 2u);
    for (const Failure& f : failures) {
        EXPECT_EQ(f.native, errCannotCreateDir);
        EXPECT_NE(f.message.find(u"is a symbolic link"), std::u16string::npos);
    }
    EXPECT_TRUE(fs::is_empty(tmp / "outside"));
    // At the last component a link is replaced, never written through.
    EXPECT_FALSE(fs::is_symlink(dest / "docs"));
    // The link is replaced by a file of that name, and the outside folder is left untouched.
    EXPECT_EQ(testsupport::ReadFile(dest / "docs"), "data");
    EXPECT_EQ(testsupport::ReadFile(dest / "plain.txt"), "data");
}

// Each target is checked from the folder that holds the link. For example, "dir/up" pointing to
// "../target.txt" resolves to the destination root, while "../../outside" climbs one level above
// it.
TEST(OutputTest, LinkEntriesStayInsideTheDestination) {
    struct Case {
        const char* name;
        const char* target;
        const char* refusal;  // nullptr: the link is made
    };
    const std::vector<Case> cases = {
        {"dir/up", "../target.txt", nullptr},
        {"dir/beside", "./other", nullptr},
        {"dir/absolute", "/etc/passwd", "is an absolute path"},
        {"dir/climbing", "../../outside", "leads out of the destination"},
        // Lexically inside, but "dir/up" need not be a folder: the ".." would climb from wherever it leads.
        {"through", "dir/up/../..", "leads out of the destination"},
    };
    std::vector<CraftedEntry> entries;
    // 0120777 marks a symbolic link entry, whose data is the link target.
    for (const Case& c : cases) entries.push_back(UnixEntry(c.name, 0120777, c.target));
    entries.push_back(Entry("target.txt", "target"));
    testsupport::TempDir tmp;
    const fs::path archive = WriteArchive(tmp, "links.zip", testsupport::BuildZip(entries));
    const fs::path dest = tmp / "out";
    std::vector<Failure> failures;
    Extract(archive, dest, failures);

    // Refusals are expected in archive order, so the failures are matched to the refused cases one
    // after another.
    size_t failure = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refusal) {
            ASSERT_LT(failure, failures.size());
            EXPECT_EQ(failures[failure].name, rtl::ReplaceAll(rtl::FromUtf8(c.name), u'/', u'\\'));
            EXPECT_EQ(failures[failure].native, errCannotCreateFile);
            EXPECT_NE(failures[failure].message.find(rtl::FromUtf8(c.refusal)), std::u16string::npos);
            // symlink_status is used so that a dangling link counts as existing; exists on the
            // plain path would follow the link.
            EXPECT_FALSE(fs::exists(fs::symlink_status(dest / c.name)));
            ++failure;
        } else {
            EXPECT_TRUE(fs::is_symlink(dest / c.name));
            EXPECT_EQ(fs::read_symlink(dest / c.name), c.target);
        }
    }
    EXPECT_EQ(failure, failures.size());
    // target.txt is extracted after the link, so the link is allowed to dangle at first and must
    // resolve later.
    EXPECT_EQ(testsupport::ReadFile(dest / "dir" / "up"), "target");
}

// A stored archive whose entries and end record say they live on the second volume, with no other volume beside
// it: a spanned archive.
std::string SpannedArchive(const std::vector<CraftedEntry>& entries) {
    std::string zip = testsupport::BuildZip(entries);
    // The end record is the last 22 bytes, since the builder writes no archive comment.
    const size_t end = zip.size() - 22;
    // The two 16-bit fields after the signature, the number of this disk and the disk where the
    // central directory starts, are both set to 1.
    zip.replace(end + 4, 4, LE16(1) + LE16(1));
    // When no further central record is found, find returns npos, which is larger than end and
    // stops the loop.
    for (size_t at = zip.find("PK\x01\x02"); at < end; at = zip.find("PK\x01\x02", at + 4))
        zip.replace(at + 34, 2, LE16(1));
    return zip;
}

// The process may write no file larger than the limit while the object lives; a write beyond it is short.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        // Without ignoring SIGXFSZ, a write past the limit would kill the test process; ignored,
        // the write comes back short instead.
        FOldSignal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = FOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is raised again before the old signal handler comes back, so that no later write
    // can raise the signal under that handler.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldSignal);
    }

private:
    struct rlimit FOld {};
    void (*FOldSignal)(int) = nullptr;
};

TEST(OutputTest, FullDiskFailsTheEntryForSingleAndSpannedArchives) {
    const std::vector<CraftedEntry> entries = {Entry("big.bin", testsupport::RandomBytes(300000, 7)),
                                               Entry("small.txt")};
    for (bool spanned : {false, true}) {
        SCOPED_TRACE(spanned ? "spanned" : "single");
        testsupport::TempDir tmp;
        const fs::path archive =
            WriteArchive(tmp, "a.zip", spanned ? SpannedArchive(entries) : testsupport::BuildZip(entries));
        TZipArchiver arc;
        std::vector<Failure> failures;
        RecordFailures(arc, failures);
        OpenForExtraction(arc, archive, tmp / "out");
        // This confirms that the patched disk numbers really make the reader treat the archive as
        // spanned.
        ASSERT_EQ(arc.SpanningMode(), spanned ? smSpanning : smNone);
        {
            // The limit only covers the extraction; the archive is written before it is set, and
            // the result is read after it is lifted.
            FileSizeLimit limit(65536);
            arc.ExtractFiles(u"*.*", DefaultSearchAttr, u"");
        }
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].name, u"big.bin");
        EXPECT_EQ(failures[0].native, errDiskFull);
        EXPECT_EQ(FilesBelow(tmp / "out"), (std::map<std::string, std::string>{{"small.txt", "data"}}));
    }
}

}  // namespace
