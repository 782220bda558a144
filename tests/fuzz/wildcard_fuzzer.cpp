// libFuzzer target for the wildcard matcher: the input is split at its first 0x01 byte into a name and a mask
// (each byte one character). Besides running MatchesMask, short inputs are checked against plain backtracking,
// whose results the matcher promises to give without its exponential time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/extract/wildcard.h"
#include "rtl/strings.h"

namespace {

bool SameChar(char16_t a, char16_t b, bool fold) {
    return a == b || (fold && rtl::LowerAscii(a) == rtl::LowerAscii(b));
}

// Plain backtracking with the matcher's rules: a "*" that is not the mask's last character never matches an
// empty remainder of the name, and a rest of the mask that is exactly "*.*" after a star matches anything.
bool Backtrack(std::u16string_view name, size_t i, std::u16string_view mask, size_t j, bool fold) {
    const size_t n = name.size(), m = mask.size();
    for (;;) {
        if (j + 1 == m && mask[j] == u'*') return true;
        if (i == n) return j == m;
        if (j == m) return false;
        if (mask[j] == u'*') {
            const bool restIsAll = mask.substr(j + 1) == u"*.*";
            for (size_t k = i; k < n; ++k)
                if (restIsAll || Backtrack(name, k, mask, j + 1, fold)) return true;
            return false;
        }
        if (mask[j] != u'?' && !SameChar(name[i], mask[j], fold)) return false;
        ++i;
        ++j;
    }
}

std::u16string_view UpToZero(std::u16string_view text) {
    const size_t zero = text.find(u'\0');
    return zero == std::u16string_view::npos ? text : text.substr(0, zero);
}

size_t StarCount(std::u16string_view mask) {
    size_t stars = 0;
    for (char16_t c : mask) stars += c == u'*';
    return stars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\x01');
    const std::string nameBytes = bytes.substr(0, split);
    const std::string maskBytes = split == std::string::npos ? std::string() : bytes.substr(split + 1);
    const std::u16string name(nameBytes.begin(), nameBytes.end());
    const std::u16string mask(maskBytes.begin(), maskBytes.end());

    zipengine::MatchesMask(name, mask);
    for (bool fold : {false, true}) {
        const bool result = zipengine::WildcardMatch(name, mask, fold);
        const std::u16string_view n = UpToZero(name), m = UpToZero(mask);
        if (n.size() <= 24 && m.size() <= 24 && StarCount(m) <= 5) {
            const bool expected = m == u"*.*" || Backtrack(n, 0, m, 0, fold);
            if (result != expected) std::abort();
        }
    }
    return 0;
}
