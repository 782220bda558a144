/*
 * Maps a locale name from the environment to an ANSI/OEM code page pair, lets callers override
 * that pair, and converts text between those pages and UTF-16. The pair for the environment's
 * locale is worked out once, on first use, and cached; the overrides sit in two atomics read on
 * every AnsiCodePage and OemCodePage call, so SetCodePages takes effect at once. Single-byte pages
 * decode bytes below 0x80 as ASCII and look up bytes 0x80 to 0xFF in a 128-entry table; page 65001
 * goes through the UTF-8 routines instead. OemToAnsi chains both directions through UTF-16.
 */
#include "rtl/codepages.h"

#include "rtl/strings.h"

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace rtl {

namespace detail {
// Defined with the tables in codepage_tables.cpp.
const char16_t* SingleByteUpperHalf(int codePage);
}  // namespace detail

namespace {

constexpr int kUtf8CodePage = 65001;
constexpr int kFallbackCodePage = 1252;

struct CodePagePair {
    int ansi;
    int oem;
};

constexpr CodePagePair kDefaultPair{1252, 850};

// A locale name taken apart: "sr_RS.UTF-8@latin" -> language "sr", territory "RS", modifier "latin".
struct LocaleParts {
    std::string language;
    std::string territory;
    std::string modifier;
};

// The modifier after '@' is cut off first, then the charset after '.', so "sr_RS.UTF-8@latin"
// leaves "sr_RS". Language and territory are split at the first '_' or '-'; with neither, the
// whole rest is the language and the territory stays empty. Case is changed for ASCII letters
// only, so "EN-us" gives "en" and "US".
LocaleParts SplitLocaleName(std::string_view name) {
    LocaleParts parts;
    std::string_view rest = name;
    if (size_t at = rest.find('@'); at != std::string_view::npos) {
        parts.modifier = std::string(rest.substr(at + 1));
        rest = rest.substr(0, at);
    }
    if (size_t dot = rest.find('.'); dot != std::string_view::npos) {
        rest = rest.substr(0, dot);
    }
    size_t separator = rest.find_first_of("_-");
    std::string_view language = rest.substr(0, separator);
    std::string_view territory = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    for (char c : language) {
        parts.language += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    for (char c : territory) {
        parts.territory += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    return parts;
}

bool IsOneOf(const std::string& value, std::initializer_list<std::string_view> candidates) {
    for (std::string_view candidate : candidates) {
        if (value == candidate) {
            return true;
        }
    }
    return false;
}

// English locales whose OEM page is 437 on Windows; the other English locales use 850.
bool EnglishWithUsOemPage(const std::string& territory) {
    // An empty territory counts as US, so a bare "en" gets 1252/437.
    return IsOneOf(territory, {"", "US", "ZA", "PH", "IN", "MY", "SG", "ZW"});
}

CodePagePair CodePagesForLocale(const std::string& localeName) {
    const LocaleParts locale = SplitLocaleName(localeName);
    const std::string& lang = locale.language;
    // Lowercasing makes "C.UTF-8" match "c". The language is also empty for names that begin with
    // '_', '-', '.' or '@', such as ".UTF-8", so these get the default pair too.
    if (lang.empty() || lang == "c" || lang == "posix") {
        return kDefaultPair;
    }
    if (lang == "en") {
        return EnglishWithUsOemPage(locale.territory) ? CodePagePair{1252, 437} : CodePagePair{1252, 850};
    }
    if (lang == "sr") {
        // Serbian is written in Cyrillic unless the locale says Latin (Montenegro's locale is Latin).
        const bool latin = locale.modifier == "latin" || locale.territory == "ME";
        return latin ? CodePagePair{1250, 852} : CodePagePair{1251, 855};
    }
    if (lang == "zh") {
        return IsOneOf(locale.territory, {"TW", "HK", "MO"}) ? CodePagePair{950, 950} : CodePagePair{936, 936};
    }
    if (IsOneOf(lang, {"pl", "cs", "sk", "hu", "sl", "hr", "ro", "sq", "bs"})) {
        return {1250, 852};
    }
    if (IsOneOf(lang, {"ru", "uk", "be", "bg", "mk", "kk", "ky", "tt", "mn", "tg"})) {
        return {1251, 866};
    }
    if (lang == "el") {
        return {1253, 737};
    }
    if (IsOneOf(lang, {"tr", "az"})) {
        return {1254, 857};
    }
    if (IsOneOf(lang, {"he", "iw"})) {
        return {1255, 862};
    }
    if (IsOneOf(lang, {"ar", "fa", "ur"})) {
        return {1256, 720};
    }
    if (IsOneOf(lang, {"lt", "lv", "et"})) {
        return {1257, 775};
    }
    if (lang == "vi") {
        return {1258, 1258};
    }
    if (lang == "th") {
        return {874, 874};
    }
    if (lang == "ja") {
        return {932, 932};
    }
    if (lang == "ko") {
        return {949, 949};
    }
    // German, French, the other Western European languages and everything without an entry above.
    return kDefaultPair;
}

const CodePagePair& LocaleCodePages() {
    // A function-local static, so the locale is read only on the first call, and C++ makes that
    // first initialisation thread-safe. Later changes to LC_ALL, LC_CTYPE or LANG do not change
    // the cached pair; only SetCodePages changes what AnsiCodePage and OemCodePage return.
    static const CodePagePair pair = CodePagesForLocale(EnvironmentLocaleName());
    return pair;
}

// Zero means no override. The two values are separate atomics, so a reader running alongside
// SetCodePages may see one new value and one old one.
std::atomic<int> gAnsiOverride{0};
std::atomic<int> gOemOverride{0};

// The table used for a code page: its own, or 1252's for pages without one (unknown and multi-byte pages).
const char16_t* UpperHalfOrFallback(int codePage) {
    // The fallback result is used without a null check, so a 1252 table must exist.
    const char16_t* table = detail::SingleByteUpperHalf(codePage);
    return table != nullptr ? table : detail::SingleByteUpperHalf(kFallbackCodePage);
}

// Every character below 0x80 maps to itself. Any other character is found by a linear search of
// the 128 table entries, and the first matching entry wins. A match at index 5, for example, gives
// byte 0x85.
char EncodeCharacter(char32_t c, const char16_t* upperHalf) {
    if (c < 0x80) {
        return char(c);
    }
    if (c == 0xFFFD) {
        return '?';  // the tables' mark for an undefined byte, never a real mapping
    }
    for (int i = 0; i < 128; ++i) {
        if (upperHalf[i] == c) {
            return char(0x80 + i);
        }
    }
    return '?';
}

}  // namespace

// A variable that is set to an empty string is skipped as if it were unset. When none of the three
// is set, the empty result leads CodePagesForLocale to the default pair.
std::string EnvironmentLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

int AnsiCodePageForLocale(const std::string& localeName) { return CodePagesForLocale(localeName).ansi; }

int OemCodePageForLocale(const std::string& localeName) { return CodePagesForLocale(localeName).oem; }

int AnsiCodePage() {
    const int page = gAnsiOverride.load(std::memory_order_relaxed);
    return page != 0 ? page : LocaleCodePages().ansi;
}

int OemCodePage() {
    const int page = gOemOverride.load(std::memory_order_relaxed);
    return page != 0 ? page : LocaleCodePages().oem;
}

void SetCodePages(int ansiCodePage, int oemCodePage) {
    gAnsiOverride.store(ansiCodePage, std::memory_order_relaxed);
    gOemOverride.store(oemCodePage, std::memory_order_relaxed);
}

std::u16string CodePageToUnicode(std::string_view bytes, int codePage) {
    // Page 65001 never consults the tables, so one byte need not give one UTF-16 unit here.
    if (codePage == kUtf8CodePage) {
        return FromUtf8(bytes);
    }
    const char16_t* upperHalf = UpperHalfOrFallback(codePage);
    std::u16string text;
    // Each byte yields exactly one UTF-16 unit on the table path, so this reserve is exact.
    text.reserve(bytes.size());
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        // An undefined byte decodes to whatever its table slot holds, which is the U+FFFD mark
        // that EncodeCharacter turns back into '?'.
        text += b < 0x80 ? char16_t(b) : upperHalf[b - 0x80];
    }
    return text;
}

std::string UnicodeToCodePage(std::u16string_view text, int codePage) {
    if (codePage == kUtf8CodePage) {
        return ToUtf8(text);
    }
    const char16_t* upperHalf = UpperHalfOrFallback(codePage);
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Only a high surrogate directly followed by a low one counts as a pair. A lone surrogate
        // is passed to EncodeCharacter as a single unit.
        const bool surrogatePair =
            c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (surrogatePair) {
            ++i;  // a character outside the BMP is one character: one '?'
            bytes += '?';
            continue;
        }
        bytes += EncodeCharacter(c, upperHalf);
    }
    return bytes;
}

std::u16string AnsiToUnicode(std::string_view bytes) { return CodePageToUnicode(bytes, AnsiCodePage()); }

std::string UnicodeToAnsi(std::u16string_view text) { return UnicodeToCodePage(text, AnsiCodePage()); }

void OemToAnsi(std::string& bytes) {
    const int oem = OemCodePage();
    const int ansi = AnsiCodePage();
    // Returning early for equal pages also keeps bytes that the table round trip would have
    // changed.
    if (oem == ansi) {
        return;
    }
    // Only the part before the first NUL is converted. The append then copies everything from the
    // NUL on unchanged, so "ab\0cd" converts "ab" and keeps "\0cd".
    const size_t end = bytes.find('\0');
    const std::string_view converted(bytes.data(), end == std::string::npos ? bytes.size() : end);
    std::string result = UnicodeToCodePage(CodePageToUnicode(converted, oem), ansi);
    result.append(bytes, converted.size());
    bytes = std::move(result);
}

}  // namespace rtl
