#include "engine/extract/wildcard.h"

#include <string>
#include <vector>

#include "rtl/files.h"
#include "rtl/strings.h"

namespace zipengine {

namespace {

std::u16string_view UpToZero(std::u16string_view text) {
    const size_t zero = text.find(u'\0');
    return zero == std::u16string_view::npos ? text : text.substr(0, zero);
}

bool SameChar(char16_t a, char16_t b, bool fold) {
    return a == b || (fold && rtl::LowerAscii(a) == rtl::LowerAscii(b));
}

// The matcher works segment by segment: the characters between two stars are compared in step, and at a star
// the question becomes "does the rest of the mask match the name from some position k on" for every k from the
// current position to the last character. Those answers depend only on k and the star, so they are computed once
// per star, from the last star back to the first, and kept as suffix ORs (anyFrom[i]: some k >= i matches).
// This gives the results of plain backtracking in O(name length x mask length) time, whatever the mask.
class TMatcher {
public:
    TMatcher(std::u16string_view name, std::u16string_view mask, bool fold) : FName(name), FMask(mask), FFold(fold) {}

    bool Run() {
        if (FMask == u"*.*") return true;
        // Most names are decided before the first star; only names that reach it need the star answers.
        size_t i = 0, j = 0;
        const TStep first = WalkToStar(i, j);
        if (first != TStep::Star) return first == TStep::Match;

        std::vector<size_t> stars;
        for (size_t p = j; p < FMask.size(); ++p)
            if (FMask[p] == u'*') stars.push_back(p);
        const size_t n = FName.size();
        std::vector<char> anyFromNext;  // suffix ORs of the star after the current one
        std::vector<char> anyFrom;
        for (size_t s = stars.size(); s-- > 0;) {
            const size_t restStart = stars[s] + 1;
            const bool restIsAll = FMask.substr(restStart) == u"*.*";
            anyFrom.assign(n + 1, 0);
            for (size_t k = n; k-- > i;) {
                const bool match = restIsAll || Walk(k, restStart, anyFromNext);
                anyFrom[k] = match || anyFrom[k + 1];
            }
            anyFromNext.swap(anyFrom);
        }
        return anyFromNext[i] != 0;
    }

private:
    enum class TStep { Match, NoMatch, Star };

    // Compares name and mask in step from (i, j); stops with a result or at a star that is not the mask's last
    // character, with i and j at that point.
    TStep WalkToStar(size_t& i, size_t& j) const {
        const size_t n = FName.size();
        const size_t m = FMask.size();
        for (;;) {
            if (j + 1 == m && FMask[j] == u'*') return TStep::Match;  // the rest of the mask is a single "*"
            if (i == n) return j == m ? TStep::Match : TStep::NoMatch;
            if (j == m) return TStep::NoMatch;
            const char16_t c = FMask[j];
            if (c == u'*') return TStep::Star;
            if (c != u'?' && !SameChar(FName[i], c, FFold)) return TStep::NoMatch;
            ++i;
            ++j;
        }
    }

    // The answer from (i, j) when the next star's answers are anyFromStar.
    bool Walk(size_t i, size_t j, const std::vector<char>& anyFromStar) const {
        const TStep step = WalkToStar(i, j);
        return step == TStep::Star ? anyFromStar[i] != 0 : step == TStep::Match;
    }

    std::u16string_view FName;
    std::u16string_view FMask;
    bool FFold;
};

}  // namespace

bool WildcardMatch(std::u16string_view name, std::u16string_view mask, bool fold) {
    return TMatcher(UpToZero(name), UpToZero(mask), fold).Run();
}

bool MatchesMask(std::u16string_view name, std::u16string_view mask) {
    if (mask.empty()) return false;
    std::u16string m(mask);
    const size_t allFiles = m.find(u"*.*");
    if (allFiles != std::u16string::npos) m.replace(allFiles, 3, u"*");
    const bool maskEndsWithDot = mask.back() == u'.';
    if (maskEndsWithDot) m.pop_back();

    std::u16string_view compared = name;
    if (!compared.empty() && compared.back() == u'.') compared.remove_suffix(1);
    if (!WildcardMatch(compared, m, true)) return false;
    if (!maskEndsWithDot) return true;
    // A mask ending in "." asks for names without an extension.
    const std::u16string ext = rtl::ExtractFileExt(std::u16string(name));
    return ext.empty() || ext == u".";
}

}  // namespace zipengine
