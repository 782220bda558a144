/*
 * Turns references from index.xml into paths relative to the export and looks them up among the
 * listed files. ResolveReference walks the base folder and then the reference through one stack of
 * parts, so ".." in a reference may step back through the base folder but never above the top.
 * FindFile prefers an exact name to one that differs only in case.
 */
#include "gobdcheck/export_paths.h"

namespace gobdcheck {

namespace {

// Only ASCII letters are folded; bytes of other characters stay as they are, so "Ä" and "ä"
// differ.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAbsolute(std::string_view reference) {
    // front() needs a non-empty view; ResolveReference rejects empty references before calling
    // this.
    if (reference.front() == '/' || reference.front() == '\\') return true;
    // A drive letter or a scheme: a colon before the first separator.
    size_t colon = reference.find(':');
    size_t separator = reference.find_first_of("/\\");
    return colon != std::string_view::npos && (separator == std::string_view::npos || colon < separator);
}

}  // namespace

std::string FolderOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::optional<std::string> ResolveReference(std::string_view baseFolder, std::string_view reference) {
    if (reference.empty() || IsAbsolute(reference)) return std::nullopt;
    std::vector<std::string> parts;
    auto walk = [&parts](std::string_view path) {
        size_t start = 0;
        // The bound "<=" also takes the part after the last separator, or the whole string when
        // there is none. A trailing separator yields an empty part, which is skipped.
        while (start <= path.size()) {
            size_t end = path.find_first_of("/\\", start);
            if (end == std::string_view::npos) end = path.size();
            std::string_view part = path.substr(start, end - start);
            if (part == "..") {
                // A ".." with nothing left to drop climbs above the top. Example: base "exp" with
                // "../../x": the first ".." drops "exp", and the second fails.
                if (parts.empty()) return false;
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.emplace_back(part);
            }
            start = end + 1;
        }
        return true;
    };
    // An empty result, such as "." against an empty base, also gives nullopt.
    if (!walk(baseFolder) || !walk(reference) || parts.empty()) return std::nullopt;
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Among several names that differ only in case, the first in listing order is taken.
TFileMatch FindFile(const std::vector<std::string>& files, const std::string& path) {
    for (const auto& file : files)
        if (file == path) return {file, false};
    for (const auto& file : files)
        if (EqualIgnoringCase(file, path)) return {file, true};
    return {};
}

}  // namespace gobdcheck
