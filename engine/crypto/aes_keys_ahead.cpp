#include "engine/crypto/aes_keys_ahead.h"

#include <algorithm>

#include "engine/crypto/aes_transform.h"
#include "engine/crypto/pbkdf2.h"

namespace zipengine {

namespace {

constexpr size_t MaxQueued = 32;  // keys held at most

void Wipe(std::vector<uint8_t>& bytes) {
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    bytes.clear();
}

}  // namespace

TAesKeysAhead::~TAesKeysAhead() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FChanged.notify_all();
    if (FWorker.joinable()) FWorker.join();
    DropAll();
    std::fill(FPassword.begin(), FPassword.end(), '\0');
}

void TAesKeysAhead::Request(const std::string& password, const std::vector<uint8_t>& salt, size_t length) {
    if (password.size() > Pbkdf2MaxPasswordLength) return;
    {
        std::unique_lock<std::mutex> lock(FLock);
        if (password != FPassword) {
            // Jobs in progress finish unseen: their results go to entries that no longer exist.
            DropAll();
            FPassword = password;
        }
        for (const TJob& job : FJobs)
            if (job.Salt == salt && job.Length == length) return;
        // Keys never taken (their entries were skipped) make room for new ones, the oldest first.
        if (FJobs.size() >= MaxQueued) {
            const auto idle =
                std::find_if(FJobs.begin(), FJobs.end(), [](const TJob& j) { return j.State != TState::Running; });
            if (idle == FJobs.end()) return;
            Wipe(idle->Bytes);
            FJobs.erase(idle);
        }
        FJobs.push_back(TJob{salt, length, TState::Queued, {}});
        if (!FWorker.joinable()) FWorker = std::thread([this] { Work(); });
    }
    FChanged.notify_all();
}

bool TAesKeysAhead::Take(const std::string& password, const std::vector<uint8_t>& salt, size_t length,
                         std::vector<uint8_t>& derived) {
    std::unique_lock<std::mutex> lock(FLock);
    if (password != FPassword) return false;
    for (;;) {
        const auto job = std::find_if(FJobs.begin(), FJobs.end(),
                                      [&](const TJob& j) { return j.Salt == salt && j.Length == length; });
        if (job == FJobs.end()) return false;
        switch (job->State) {
            case TState::Done:
                derived = std::move(job->Bytes);
                FJobs.erase(job);
                return true;
            case TState::Failed: FJobs.erase(job); return false;
            case TState::Queued: Run(lock, *job); break;
            case TState::Running:
                // Rather than wait idle, derive a key that the next entries will ask for.
                if (!RunQueued(lock)) return DeriveHere(lock, job, derived);
                break;
        }
        // The queue may have changed while the lock was given up: search again.
    }
}

bool TAesKeysAhead::DeriveHere(std::unique_lock<std::mutex>& lock, std::deque<TJob>::iterator job,
                               std::vector<uint8_t>& derived) {
    // Nothing else is queued: the worker ran ahead of the caller and has only this key left. Waiting for it
    // costs at most one derivation while the worker keeps its processor, but far longer when another program
    // takes it; deriving the key here costs one derivation either way. The worker's copy is dropped unseen.
    const std::string password = FPassword;
    const std::vector<uint8_t> salt = job->Salt;
    const size_t length = job->Length;
    FJobs.erase(job);
    lock.unlock();
    try {
        derived =
            TPBKDF2(password, salt.data(), int(salt.size()), TAESCryptoTransform::Iterations).GetKeyBytes(int(length));
        return true;
    } catch (...) {
        return false;  // the caller derives the key itself and meets the failure
    }
}

void TAesKeysAhead::Work() {
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStop) {
        if (!RunQueued(lock)) FChanged.wait(lock);
    }
}

bool TAesKeysAhead::RunQueued(std::unique_lock<std::mutex>& lock) {
    const auto job = std::find_if(FJobs.begin(), FJobs.end(), [](const TJob& j) { return j.State == TState::Queued; });
    if (job == FJobs.end()) return false;
    Run(lock, *job);
    return true;
}

void TAesKeysAhead::Run(std::unique_lock<std::mutex>& lock, TJob& job) {
    job.State = TState::Running;
    const std::string password = FPassword;
    const std::vector<uint8_t> salt = job.Salt;
    const size_t length = job.Length;
    lock.unlock();
    std::vector<uint8_t> bytes;
    bool ok = false;
    try {
        bytes =
            TPBKDF2(password, salt.data(), int(salt.size()), TAESCryptoTransform::Iterations).GetKeyBytes(int(length));
        ok = true;
    } catch (...) {
        // The caller derives the key itself and meets the same failure on its own thread.
    }
    lock.lock();
    // The job may be gone (all jobs were dropped for another password, or a caller derived it itself): find it
    // again by what it derived.
    if (password == FPassword) {
        const auto again = std::find_if(FJobs.begin(), FJobs.end(), [&](const TJob& j) {
            return j.State == TState::Running && j.Salt == salt && j.Length == length;
        });
        if (again != FJobs.end()) {
            again->Bytes = std::move(bytes);
            again->State = ok ? TState::Done : TState::Failed;
        }
    }
    Wipe(bytes);
    FChanged.notify_all();
}

void TAesKeysAhead::DropAll() {
    for (TJob& job : FJobs) Wipe(job.Bytes);
    FJobs.clear();
}

}  // namespace zipengine
