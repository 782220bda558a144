#include "engine/extract/output_path.h"

#include <vector>

#include "rtl/files.h"

namespace zipengine {

namespace {

std::u16string WithoutRootPrefixes(std::u16string name) {
    for (;;) {
        size_t cut = rtl::ExtractFileDrive(name).size();
        while (cut < name.size() && rtl::IsPathDelimiter(name[cut])) ++cut;
        if (cut == 0) return name;
        name.erase(0, cut);
    }
}

std::vector<std::u16string> Components(const std::u16string& name) {
    std::vector<std::u16string> parts;
    std::u16string part;
    for (char16_t c : name) {
        if (rtl::IsPathDelimiter(c)) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

}  // namespace

bool ConfineArchiveName(const std::u16string& storedName, std::u16string& confined) {
    const bool isFolderName = !storedName.empty() && rtl::IsPathDelimiter(storedName.back());
    confined.clear();
    for (const std::u16string& part : Components(WithoutRootPrefixes(storedName))) {
        // A zero character would end the name on disk and leave a different name (even "..") in its place.
        if (part == u".." || part.find(u'\0') != std::u16string::npos) {
            confined.clear();
            return false;
        }
        if (part.empty() || part == u".") continue;
        if (!confined.empty()) confined += u'\\';
        confined += part;
    }
    if (isFolderName && !confined.empty()) confined += u'\\';
    return true;
}

bool IsCompletePath(const std::u16string& name) {
    return name.find(u':') != std::u16string::npos || name.find(u"\\\\") != std::u16string::npos;
}

std::u16string WithTrailingSeparator(const std::u16string& folder) {
    if (!folder.empty() && rtl::IsPathDelimiter(folder.back())) return folder;
    return folder + u'\\';
}

}  // namespace zipengine
