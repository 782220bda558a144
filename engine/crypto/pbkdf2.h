// PBKDF2 (RFC 2898) with HMAC over a hash descriptor, and the password-plus-salt key generator TPBKDF2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/crypto/hash_registry.h"

namespace zipengine {

constexpr int Pbkdf2Ok = 0;
constexpr int Pbkdf2NoHash = 1;
constexpr int Pbkdf2NoDigest = 2;
// The largest password TPBKDF2 derives keys from.
constexpr size_t Pbkdf2MaxPasswordLength = 32768;

// Fills outLength bytes at out with PBKDF2-HMAC of the password and salt; blocks are numbered from 1 (big-endian).
// An iteration count of 0 or less yields zero bytes. Returns Pbkdf2Ok, Pbkdf2NoHash (desc is nullptr) or
// Pbkdf2NoDigest (zero digest length); on failure nothing is written.
int DeriveKeyPbkdf2(PHashDesc desc, const void* password, uint16_t passwordLength, const void* salt,
                    uint16_t saltLength, int32_t iterations, void* out, uint16_t outLength);
// DeriveKeyPbkdf2 with the registered SHA-1; a failure raises rtl::Exception("Runtime error 254").
int DeriveKeySha1(const void* password, uint16_t passwordLength, const void* salt, uint16_t saltLength,
                  int32_t iterations, void* out, uint16_t outLength);

// Key generator for one password and salt, PBKDF2-HMAC-SHA-1. Immutable after construction.
class TPBKDF2 {
public:
    // Makes a fresh salt of saltSize bytes, each in 0 .. 254, from the reseeded run-time generator.
    TPBKDF2(std::string password, int saltSize, int iterations);
    // Copies saltLength bytes of salt.
    TPBKDF2(std::string password, const uint8_t* salt, int saltLength, int iterations);
    ~TPBKDF2();
    TPBKDF2(const TPBKDF2&) = delete;
    TPBKDF2& operator=(const TPBKDF2&) = delete;

    // cb derived bytes, recomputed on every call. Passwords longer than Pbkdf2MaxPasswordLength bytes and
    // counts outside 0 .. 65535 raise rtl::Exception.
    std::vector<uint8_t> GetKeyBytes(int cb) const;
    // A copy of the salt; the caller owns it.
    std::vector<uint8_t> GetSaltValue() const { return FSaltValue; }
    int IterationCount() const { return FIterationNumber; }
    void Initialize() {}
    void Reset() {}

private:
    int FIterationNumber;
    std::vector<uint8_t> FSaltValue;
    std::string FPassword;
};

}  // namespace zipengine
