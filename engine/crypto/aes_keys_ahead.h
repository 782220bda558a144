// AES entry keys derived ahead: while one entry is decoded, a second thread derives the PBKDF2 keys of the next
// ones from the password and their salts. A caller that needs a key the worker has not started derives it itself;
// one that would wait for a key in progress derives another queued key meanwhile, so both threads stay busy, or
// with none queued derives its own key too, since the worker may have lost its processor to another program.
// Results are keyed by password and salt; a request with another password drops everything queued or derived.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zipengine {

class TAesKeysAhead {
public:
    TAesKeysAhead() = default;
    // Stops the worker after the derivation in progress and joins it; derived keys are wiped.
    ~TAesKeysAhead();
    TAesKeysAhead(const TAesKeysAhead&) = delete;
    TAesKeysAhead& operator=(const TAesKeysAhead&) = delete;

    // Queues the derivation of length bytes from password and salt (PBKDF2-HMAC-SHA-1 as the AES transform derives).
    void Request(const std::string& password, const std::vector<uint8_t>& salt, size_t length);
    // The derived bytes when they were requested (derived ahead, or here: Take never waits); false when they were
    // not, or their derivation failed: the caller derives them as it would without this object.
    bool Take(const std::string& password, const std::vector<uint8_t>& salt, size_t length,
              std::vector<uint8_t>& derived);

private:
    enum class TState : uint8_t { Queued, Running, Done, Failed };
    struct TJob {
        std::vector<uint8_t> Salt;
        size_t Length = 0;
        TState State = TState::Queued;
        std::vector<uint8_t> Bytes;
    };

    void Work();
    // Derives the first queued job, unlocking meanwhile; false when none is queued.
    bool RunQueued(std::unique_lock<std::mutex>& lock);
    void Run(std::unique_lock<std::mutex>& lock, TJob& job);
    // Derives the key of a job the worker is running on the caller's thread, taking the job away.
    bool DeriveHere(std::unique_lock<std::mutex>& lock, std::deque<TJob>::iterator job,
                    std::vector<uint8_t>& derived);
    void DropAll();

    std::mutex FLock;
    std::condition_variable FChanged;
    std::string FPassword;
    std::deque<TJob> FJobs;  // in the order requested; taken jobs are removed
    bool FStop = false;
    std::thread FWorker;  // started with the first request
};

}  // namespace zipengine
