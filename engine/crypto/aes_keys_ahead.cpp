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
                if (!RunQueued(lock, 1)) FChanged.wait(lock);
                break;
        }
        // The queue may have changed while the lock was given up: search again.
    }
}

void TAesKeysAhead::Work() {
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStop) {
        // A lone key waits for a partner: deriving it alone costs almost as much as two, and a caller that
        // reaches it first derives it itself.
        if (!RunQueued(lock, 2)) FChanged.wait(lock);
    }
}

bool TAesKeysAhead::RunQueued(std::unique_lock<std::mutex>& lock, size_t least) {
    size_t queued = 0;
    TJob* first = nullptr;
    for (TJob& job : FJobs) {
        if (job.State != TState::Queued) continue;
        if (!first) first = &job;
        ++queued;
    }
    if (!first || queued < least) return false;
    Run(lock, *first);
    return true;
}

void TAesKeysAhead::Run(std::unique_lock<std::mutex>& lock, TJob& job) {
    // Two keys derived together cost less than one after the other: a queued key of the same length joins.
    std::vector<std::vector<uint8_t>> salts;
    for (TJob* member : {&job, FindPartner(job)}) {
        if (!member) continue;
        member->State = TState::Running;
        salts.push_back(member->Salt);
    }
    const std::string password = FPassword;
    const size_t length = job.Length;
    lock.unlock();
    std::vector<std::vector<uint8_t>> keys;
    bool ok = false;
    try {
        std::vector<const std::vector<uint8_t>*> batch;
        for (const std::vector<uint8_t>& salt : salts) batch.push_back(&salt);
        keys = DeriveKeysSha1(password, batch, TAESCryptoTransform::Iterations, int(length));
        ok = true;
    } catch (...) {
        // The callers derive these keys themselves and meet the same failure on their own threads.
    }
    lock.lock();
    // The jobs may be gone (all jobs were dropped for another password): find them again by what they derived.
    for (size_t i = 0; i < salts.size() && password == FPassword; ++i) {
        const auto again = std::find_if(FJobs.begin(), FJobs.end(), [&](const TJob& j) {
            return j.State == TState::Running && j.Salt == salts[i] && j.Length == length;
        });
        if (again == FJobs.end()) continue;
        again->State = ok ? TState::Done : TState::Failed;
        if (ok) again->Bytes = std::move(keys[i]);
    }
    for (std::vector<uint8_t>& key : keys) Wipe(key);
    FChanged.notify_all();
}

TAesKeysAhead::TJob* TAesKeysAhead::FindPartner(const TJob& job) {
    for (TJob& other : FJobs)
        if (&other != &job && other.State == TState::Queued && other.Length == job.Length) return &other;
    return nullptr;
}

void TAesKeysAhead::DropAll() {
    for (TJob& job : FJobs) Wipe(job.Bytes);
    FJobs.clear();
}

}  // namespace zipengine
