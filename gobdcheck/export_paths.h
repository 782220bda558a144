// Paths inside an export: references from index.xml (table URLs, the DTD) resolved against the folder of
// index.xml, never leading outside the export, and names looked up exactly or in another case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gobdcheck {

// The folder part of a path with "/" separators ("" for a file at the top).
std::string FolderOf(std::string_view path);

// A reference from index.xml as a path relative to the export source. "\" and "/" both separate; "." parts are
// dropped and ".." parts step back. nullopt when the reference is absolute (a leading separator, a drive letter, a
// scheme such as "http:"), empty, or climbs above the export's top.
std::optional<std::string> ResolveReference(std::string_view baseFolder, std::string_view reference);

// ASCII letters compared without case, every other byte as it is.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

struct TFileMatch {
    std::string Path;        // the file found; empty when none
    bool OtherCase = false;  // found only under another case of the name
};

// Looks path up among files: the exact name, else the only or first name that differs in case alone.
TFileMatch FindFile(const std::vector<std::string>& files, const std::string& path);

}  // namespace gobdcheck
