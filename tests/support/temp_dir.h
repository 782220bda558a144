// Temporary folders and small file helpers for tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace testsupport {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it at destruction.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        for (;;) {
            FPath = fs::temp_directory_path() / ("ze-test-" + std::to_string(rd()));
            if (fs::create_directory(FPath)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        // Read-only files and folders made by tests must not stop the clean-up.
        for (auto it = fs::recursive_directory_iterator(FPath, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(FPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return FPath; }
    fs::path operator/(const std::string& name) const { return FPath / name; }
    // The path as the engine takes it.
    std::u16string U16(const std::string& name = "") const { return (name.empty() ? FPath : FPath / name).u16string(); }

private:
    fs::path FPath;
};

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pseudo-random bytes that compress poorly, repeatable by seed.
inline std::string RandomBytes(size_t size, unsigned seed = 1) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Text that compresses well, repeatable by seed.
inline std::string TextBytes(size_t size, unsigned seed = 1) {
    static const char* words[] = {"Umsatz;", "Beleg ", "Kasse\n", "19,00;", "Steuer ", "Artikel;", "2026-01-01;"};
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < size) s += words[gen() % 7];
    s.resize(size);
    return s;
}

}  // namespace testsupport
