// Inflate with each inflater of the build, and the CRC-32 over the output, on 64 MiB of till-roll text deflated at
// zlib's default level (about 5:1) in 1 MiB chunks of input and output, as the entry decoder feeds them.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <random>
#include <string>

#include "engine/crypto/crc32.h"
#include "engine/extract/inflater.h"

using namespace zipengine;

namespace {

constexpr size_t Chunk = 1 << 20;

const std::string& Text() {
    static const std::string text = [] {
        static const char* items[] = {"Kaffee;2,80", "Brot;3,10",   "Milch;1,19", "Brezel;0,90",
                                      "Kuchen;3,50", "Wasser;1,50", "Tee;2,20",   "Wein;5,50"};
        std::mt19937 gen(1);
        std::string out;
        while (out.size() < (64u << 20)) {
            out += "2026-" + std::to_string(1 + gen() % 12) + "-" + std::to_string(1 + gen() % 28) + ";Bon " +
                   std::to_string(100000 + out.size() / 4096) + ";" + items[gen() % 8] + ";" +
                   std::to_string(1 + gen() % 6) + "\n";
        }
        return out;
    }();
    return text;
}

const std::string& Deflated() {
    static const std::string stream = [] {
        const std::string& text = Text();
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, text.size()), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = uInt(text.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }();
    return stream;
}

// range(0): 0 = zlib, 1 = the build's inflater (ISA-L where built with it); range(1): 1 = CRC-32 of the output.
void Inflate(benchmark::State& state) {
    const std::string& stream = Deflated();
    std::string output(Chunk, '\0');
    state.SetLabel(state.range(0) == 0 ? "zlib" : "build");
    for (auto _ : state) {
        auto inflater = state.range(0) == 0 ? CreateZlibInflater() : CreateInflater();
        uint32_t crc = 0xFFFFFFFF;
        for (size_t at = 0; at < stream.size(); at += Chunk) {
            inflater->SetInput(reinterpret_cast<const uint8_t*>(stream.data() + at),
                               int64_t(std::min(Chunk, stream.size() - at)));
            TInflater::TStep step;
            do {
                step = inflater->Inflate(reinterpret_cast<uint8_t*>(output.data()), int64_t(Chunk));
                if (state.range(1)) crc = Crc32Update(crc, output.data(), size_t(step.Produced));
            } while (step.Status == TInflater::TStatus::MoreOutput);
        }
        benchmark::DoNotOptimize(crc);
        if (inflater->TotalOut() != int64_t(Text().size())) state.SkipWithError("wrong size");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}
BENCHMARK(Inflate)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
