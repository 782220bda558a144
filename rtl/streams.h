// Streams: the abstract stream and its file, memory and string implementations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rtl {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns the number read (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes up to count bytes; returns the number written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(int64_t newSize) = 0;
    virtual int64_t Size();

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // Read or write exactly count bytes; EReadError / EWriteError otherwise.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's current position (count 0: the whole source from its start).
    int64_t CopyFrom(TStream& source, int64_t count);
};

// File mode word: fmCreate, or an access value combined with a sharing value.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// A file opened with a file mode word. Sharing is enforced between openers through advisory flock locks:
// compatibility, exclusive and deny-read take an exclusive lock, deny-write a shared one, deny-none none.
// A conflicting open fails with EFOpenError (EFCreateError for fmCreate).
// fmCreate never follows a symbolic link in the last component: an existing link is replaced by a new file.
// Paths may use "\" or "/" as separator.
// The position is the stream's own (reads and writes are positioned), so seeking costs no system call.
class TFileStream : public TStream {
public:
    TFileStream(const std::u16string& fileName, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    const std::u16string& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }
    // Flushes the file's buffers to the device.
    void Flush();
    // Serves reads shorter than windowSize from a window of the file read ahead of them, so that many small
    // reads near each other cost one system call. Only for files nobody else changes while they are open;
    // the stream's own writes keep the window true.
    void BufferReads(int64_t windowSize);

private:
    int64_t ReadAt(uint8_t* buffer, int64_t count, int64_t position);
    int64_t ReadThroughWindow(uint8_t* buffer, int64_t count);

    std::u16string FFileName;
    int FHandle = -1;
    int64_t FPosition = 0;
    std::vector<uint8_t> FWindow;  // empty: reads go straight to the file
    int64_t FWindowStart = 0;
    int64_t FWindowLength = 0;
};

class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }

    uint8_t* Memory() { return FData.data(); }
    const std::vector<uint8_t>& Bytes() const { return FData; }
    void Clear();

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// A memory stream whose contents are an 8-bit string.
class TStringStream : public TMemoryStream {
public:
    TStringStream() = default;
    explicit TStringStream(const std::string& data);
    std::string DataString() const;
};

}  // namespace rtl
