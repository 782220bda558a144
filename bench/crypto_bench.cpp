// Micro benchmarks of the engine's cryptography.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/crypto/aes_transform.h"
#include "engine/crypto/cipher.h"
#include "engine/crypto/classic_cipher.h"
#include "engine/crypto/crc32.h"
#include "engine/crypto/hmac.h"
#include "engine/crypto/pbkdf2.h"
#include "engine/crypto/sha1.h"
#include "rtl/streams.h"

using namespace zipengine;

namespace {

// range(0) of the benchmarks below: 1 = processor instructions for AES and SHA-1 allowed, 0 = portable code.
class HardwareChoice {
public:
    // Made first in each benchmark, so AES and SHA-1 follow the same switch. The label says
    // "hardware" only when the instructions are allowed and the processor offers them, so on a
    // processor without them both rows read "portable".
    explicit HardwareChoice(benchmark::State& state) {
        const bool allowed = state.range(0) != 0;
        TCipher_Rijndael::SetHardwareAllowed(allowed);
        Sha1SetHardwareAllowed(allowed);
        state.SetLabel(allowed && TCipher_Rijndael::HardwareAvailable() ? "hardware" : "portable");
    }
    // Allows the instructions again, so later benchmarks start from the same setting.
    ~HardwareChoice() {
        TCipher_Rijndael::SetHardwareAllowed(true);
        Sha1SetHardwareAllowed(true);
    }
};

std::vector<uint8_t> Data(size_t size) {
    std::vector<uint8_t> data(size);
    // The same bytes on every run; adding i >> 7 shifts the pattern every 128 bytes.
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 131 + (i >> 7));
    return data;
}

void Sha1(benchmark::State& state) {
    const HardwareChoice choice(state);
    const auto data = Data(size_t(state.range(1)));
    THashDigest digest;
    for (auto _ : state) {
        HashWhole(&Sha1Descriptor(), digest, data.data(), uint32_t(data.size()));
        // Keeps the compiler from dropping a hash whose result is otherwise unused.
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(1));
}
// Four runs: portable and hardware, each on 64 bytes and on 1 MiB. The short input weighs the
// per-call setup and finalisation.
BENCHMARK(Sha1)->ArgsProduct({{0, 1}, {64, 1 << 20}});

void HmacSha1(benchmark::State& state) {
    const HardwareChoice choice(state);
    const auto data = Data(size_t(state.range(1)));
    const auto key = Data(32);
    THashDigest mac;
    for (auto _ : state) {
        // A fresh context each iteration, so the key setup in HmacBegin is timed along with the
        // data.
        THMAC_Context context;
        HmacBegin(context, &Sha1Descriptor(), key.data(), 32);
        HmacFeed(context, data.data(), uint32_t(data.size()));
        HmacEnd(context, mac);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(1));
}
BENCHMARK(HmacSha1)->ArgsProduct({{0, 1}, {64, 1 << 20}});

// The AES-256 entry derivation: 1000 iterations, 16-byte salt, 66 bytes.
void Pbkdf2Sha1_1000x66(benchmark::State& state) {
    const HardwareChoice choice(state);
    const auto salt = Data(16);
    uint8_t key[66];
    for (auto _ : state) {
        // The password's length, 9, is passed explicitly. No bytes are reported, so the result is
        // time per derivation.
        DeriveKeySha1("Pass word", 9, salt.data(), 16, 1000, key, sizeof key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(Pbkdf2Sha1_1000x66)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void Aes256Ctr(benchmark::State& state) {
    const HardwareChoice choice(state);
    auto key = Data(32);
    TCipher_Rijndael cipher(key, 32);
    cipher.SetMode(cmCTR);
    auto data = Data(1 << 20);
    for (auto _ : state) {
        // Decodes in place, so each round works on the previous round's output; ClobberMemory
        // makes the writes count as used.
        cipher.DecodeBuffer(data.data(), data.data(), int(data.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(Aes256Ctr)->Arg(0)->Arg(1);

// A whole 8 MiB AES-256 entry as the decoder runs it: key derivation, verifier, CTR and HMAC over 1 MiB chunks,
// authentication.
void AesEntryDecrypt(benchmark::State& state) {
    const HardwareChoice choice(state);
    constexpr size_t kSize = 8 << 20;
    constexpr size_t kChunk = 1 << 20;
    // Build the stored entry once with the transform itself.
    std::vector<uint8_t> stored;
    {
        // Encrypted once, outside the timing. stored holds the start block, the ciphertext and the
        // end block, in the order the loop below reads them.
        TAESCryptoTransform writer(256, 2, 8);
        writer.Initialize(TCryptoTransformMode::Encryption, TDirItem{});
        writer.GenerateKey("Pass word");
        stored = writer.GetFileStorageStartBlock();
        auto data = Data(kSize);
        writer.EncryptBuffer(data.data(), 0, int32_t(data.size()), data.data(), 0);
        stored.insert(stored.end(), data.begin(), data.end());
        const auto end = writer.GetFileStorageEndBlock();
        stored.insert(stored.end(), end.begin(), end.end());
    }
    rtl::TMemoryStream stream;
    stream.WriteBuffer(stored.data(), int64_t(stored.size()));
    std::vector<uint8_t> chunk(kChunk);
    TDirItem item;
    for (auto _ : state) {
        // A new transform each iteration, so key derivation and the password check are part of the
        // timed work.
        TAESCryptoTransform t(256, 2, 8);
        t.Initialize(TCryptoTransformMode::Decryption, item);
        t.GenerateKey("Pass word");
        // Rewinds, so every iteration reads the same entry from its start block.
        stream.SetPosition(0);
        t.LoadFileStorageStartBlock(stream, 0);
        if (!t.CheckPassword("Pass word", item)) state.SkipWithError("password rejected");
        // kSize is eight times kChunk, so the reads cover the data exactly and leave the stream at
        // the end block.
        for (size_t done = 0; done < kSize; done += kChunk) {
            stream.ReadBuffer(chunk.data(), kChunk);
            t.DecryptBuffer(chunk.data(), 0, int32_t(kChunk), chunk.data(), 0);
        }
        t.LoadFileStorageEndBlock(stream, 0);
        // SkipWithError marks the benchmark as failed instead of reporting a time.
        if (t.IsDirItemCorrupted(item, 0)) state.SkipWithError("authentication failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(AesEntryDecrypt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ClassicDecrypt(benchmark::State& state) {
    auto data = Data(1 << 20);
    TZAClassicKeys keys;
    // The keys are set up once, outside the timing, so only the buffer decryption is measured.
    ClassicInitKeys("Pass word", keys);
    for (auto _ : state) {
        ClassicDecryptBuffer(data.data(), data.size(), keys);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(ClassicDecrypt);

void Crc32(benchmark::State& state) {
    const auto data = Data(1 << 20);
    // Starts from the all-ones CRC register value; DoNotOptimize keeps the otherwise unused
    // result.
    for (auto _ : state) benchmark::DoNotOptimize(Crc32Update(0xFFFFFFFF, data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(Crc32);

}  // namespace

// Supplies main, which reads Google Benchmark's own flags and runs every registered benchmark.
BENCHMARK_MAIN();
