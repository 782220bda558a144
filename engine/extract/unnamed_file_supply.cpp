#include "engine/extract/unnamed_file_supply.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zipengine {

namespace {

int MakeUnnamedFile(int folder, mode_t mode) { return ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode); }

}  // namespace

TUnnamedFileSupply::~TUnnamedFileSupply() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FWake.notify_one();
    if (FWorker.joinable()) FWorker.join();
    for (int fd : FSpares) ::close(fd);
    for (int fd : FRetired) ::close(fd);
    if (FOwnFolder >= 0) ::close(FOwnFolder);
}

int TUnnamedFileSupply::Take(int folder, uint64_t generation, mode_t mode) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        const TTarget target{folder, generation, mode};
        if (target == FTarget) {
            ++FTakes;
            if (!FSpares.empty()) {
                const int fd = FSpares.front();
                FSpares.pop_front();
                // The worker is woken in batches: a wake-up per file would cost more than the file.
                if (FSpares.size() <= Wanted() / 2) FWake.notify_one();
                return fd;
            }
            if (FOwnFolder < 0 && FTargetWorks)
                StartMakingAhead(folder);
            else
                FWake.notify_one();
        } else {
            Retarget(target);
        }
    }
    return MakeUnnamedFile(folder, mode);
}

// Called with the lock held. As many files ahead as were taken in a row, up to the depth: a folder that gets
// only a few entries wastes few.
size_t TUnnamedFileSupply::Wanted() const { return std::min<size_t>(Depth, static_cast<size_t>(FTakes)); }

// Called with the lock held.
void TUnnamedFileSupply::Retarget(const TTarget& target) {
    FRetired.insert(FRetired.end(), FSpares.begin(), FSpares.end());
    FSpares.clear();
    if (FOwnFolder >= 0) FRetired.push_back(FOwnFolder);
    FOwnFolder = -1;
    FTarget = target;
    FTakes = 1;
    FTargetWorks = true;
    ++FTargetSerial;
    if (!FRetired.empty()) FWake.notify_one();
}

// Called with the lock held. The worker gets a descriptor of its own: the caller's may be closed and its number
// reused while the worker still makes files.
void TUnnamedFileSupply::StartMakingAhead(int folder) {
    FOwnFolder = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (FOwnFolder < 0) {
        FTargetWorks = false;
        return;
    }
    if (!FWorker.joinable()) FWorker = std::thread(&TUnnamedFileSupply::Run, this);
    FWake.notify_one();
}

void TUnnamedFileSupply::Run() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] {
            return FStopping || !FRetired.empty() ||
                   (FOwnFolder >= 0 && FTargetWorks && FSpares.size() <= Wanted() / 2);
        });
        if (!FRetired.empty()) {
            std::vector<int> retired;
            retired.swap(FRetired);
            lock.unlock();
            for (int fd : retired) ::close(fd);
            lock.lock();
            continue;
        }
        if (FStopping) return;
        MakeSpares(lock);
    }
}

// Called with the lock held; fills the spares up to what is wanted, the lock released while each file is made.
void TUnnamedFileSupply::MakeSpares(std::unique_lock<std::mutex>& lock) {
    while (!FStopping && FRetired.empty() && FOwnFolder >= 0 && FTargetWorks && FSpares.size() < Wanted()) {
        const int folder = FOwnFolder;
        const mode_t mode = FTarget.Mode;
        const uint64_t serial = FTargetSerial;
        // The folder descriptor is only ever closed by this thread (through FRetired), so it stays valid here.
        lock.unlock();
        const int fd = MakeUnnamedFile(folder, mode);
        lock.lock();
        if (serial != FTargetSerial) {
            if (fd >= 0) FRetired.push_back(fd);
        } else if (fd < 0) {
            FTargetWorks = false;
        } else {
            FSpares.push_back(fd);
        }
    }
}

}  // namespace zipengine
