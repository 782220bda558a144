#include "engine/extract/output_path.h"

#include "rtl/files.h"
#include "rtl/strings.h"

namespace zipengine {

namespace {

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Splits at both separators, keeping empty components.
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
    std::u16string name = storedName;
    // Only a drive at the very start: "x/a:b.txt" is a file "a:b.txt" in folder "x".
    if (name.size() >= 2 && name[1] == u':' && IsDriveLetter(name[0])) name.erase(0, 2);
    confined.clear();
    for (const std::u16string& part : Components(name)) {
        // A zero character would end the name on disk and leave a different name (even "..") in its place.
        if (part == u".." || part.find(u'\0') != std::u16string::npos) {
            confined.clear();
            return false;
        }
        if (part.empty() || part == u".") continue;
        if (!confined.empty()) confined += u'\\';
        confined += part;
    }
    if (IsFolderName(storedName) && !confined.empty()) confined += u'\\';
    return true;
}

bool IsFolderName(const std::u16string& storedName) {
    return !storedName.empty() && rtl::IsPathDelimiter(storedName.back());
}

bool IsCompletePath(const std::u16string& name) {
    return (!name.empty() && rtl::IsPathDelimiter(name[0])) || name.find(u':') != std::u16string::npos ||
           name.find(u"\\\\") != std::u16string::npos;
}

std::u16string WithTrailingSeparator(const std::u16string& folder) {
    if (!folder.empty() && rtl::IsPathDelimiter(folder.back())) return folder;
    return folder + u'\\';
}

std::vector<std::string> PathComponents(const std::u16string& name) {
    std::vector<std::string> parts;
    for (const std::u16string& part : Components(name))
        if (!part.empty()) parts.push_back(rtl::ToUtf8(part));
    return parts;
}

}  // namespace zipengine
