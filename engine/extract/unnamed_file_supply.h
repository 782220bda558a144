// Unnamed output files made ahead on a second thread.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zipengine {

// Creating a file is a good part of what extracting a small entry costs, and an unnamed file (O_TMPFILE) cannot be
// seen or opened by anyone before it is linked: so while one entry is decoded, the next entries' files are made on
// a second thread. Files are made ahead only for the folder and mode that were asked for twice in a row, as
// entries of one folder follow each other; whatever is left over is closed, and so vanishes, when the target
// changes or the supply ends. The thread starts when it is first needed and is joined by the destructor.
class TUnnamedFileSupply {
public:
    TUnnamedFileSupply() = default;
    ~TUnnamedFileSupply();
    TUnnamedFileSupply(const TUnnamedFileSupply&) = delete;
    TUnnamedFileSupply& operator=(const TUnnamedFileSupply&) = delete;

    // An unnamed file, open for reading and writing, in the folder (a descriptor that names the same folder for
    // as long as its generation stays the same) with the permission bits of mode (the umask applies); -1 with
    // errno set when none can be made there.
    int Take(int folder, uint64_t generation, mode_t mode);

private:
    struct TTarget {
        int Folder = -1;
        uint64_t Generation = 0;
        mode_t Mode = 0;
        bool operator==(const TTarget&) const = default;
    };

    void Retarget(const TTarget& target);
    void StartMakingAhead(int folder);
    size_t Wanted() const;
    void Run();
    void MakeSpares(std::unique_lock<std::mutex>& lock);

    static constexpr size_t Depth = 16;

    std::mutex FLock;
    std::condition_variable FWake;
    std::thread FWorker;
    bool FStopping = false;
    TTarget FTarget;
    int FTakes = 0;            // files taken in a row for the target
    int FOwnFolder = -1;       // the worker's own descriptor of the target folder; -1 while nothing is made ahead
    bool FTargetWorks = true;  // false once the folder's file system refused an unnamed file
    uint64_t FTargetSerial = 0;
    std::deque<int> FSpares;    // files made ahead for the target
    std::vector<int> FRetired;  // descriptors the worker closes
};

}  // namespace zipengine
