// The file that one extracted entry is written to before it takes its name.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

#include "engine/extract/extra_times.h"
#include "rtl/streams.h"

#include <cstdint>

namespace zipengine {

class TUnnamedFileSupply;

// A new file in a folder that gets its name only when Commit is called: an unnamed file (O_TMPFILE) where the file
// system has them, so that nothing is left behind even when the process is killed; elsewhere a uniquely named
// hidden part file beside the target, created exclusively and removed on every way out, including SIGINT and
// SIGTERM. No other process can open the file while it is written, so it takes no lock.
class TOutputFile : public rtl::TStream {
public:
    enum TKind {
        UnnamedWherePossible,  // what extraction uses
        PartFile,              // what file systems without unnamed files get
    };

    // Creates the file in the folder (a descriptor) for the target name (UTF-8); mode holds its permission bits,
    // the umask applies. Throws rtl::EFCreateError (with displayName) when no file can be created.
    TOutputFile(int folder, const std::string& name, mode_t mode, const std::u16string& displayName,
                TKind kind = UnnamedWherePossible);
    // The same, taking the unnamed file from a supply that makes them ahead (folders of the given generation).
    TOutputFile(int folder, uint64_t generation, const std::string& name, mode_t mode,
                const std::u16string& displayName, TUnnamedFileSupply& supply);
    // A file never committed is discarded.
    ~TOutputFile() override;
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    int64_t Size() override;

    // Sets the last-write time; the access time stays. Returns 0 or the errno value.
    int SetModificationTime(const TEntryTime& time);
    // Flushes the file's data to the device.
    void Flush();
    // Gives the file the target name, replacing whatever file or link has that name (never writing through a
    // link); false when it cannot, in which case the file is discarded.
    bool Commit();

    // The part file's name in the folder; empty for an unnamed file.
    const std::string& PartName() const { return FPartName; }

private:
    void CreatePartFile(mode_t mode, const std::u16string& displayName, int error);
    void Discard();

    int FFolder;
    std::string FName;
    std::string FPartName;  // empty for an unnamed file
    int FHandle = -1;
    int64_t FPosition = 0;
    int FSlot = -1;  // the part file's place in the list that the signal handler removes
};

}  // namespace zipengine
