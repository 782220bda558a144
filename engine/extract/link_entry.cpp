/*
 * Recognises Unix symbolic-link entries, refuses targets that could lead out of the destination,
 * and creates links without following whatever already has the name. CreateLink makes the link
 * under a random hidden name in the folder descriptor, sets its time with AT_SYMLINK_NOFOLLOW,
 * then renames it over the leaf.
 */
#include "engine/extract/link_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "rtl/strings.h"

namespace zipengine {

namespace {

constexpr uint16_t kUnixHost = 3;
constexpr uint32_t kFileTypeBits = 0170000;
constexpr uint32_t kLinkType = 0120000;

// Keeps empty parts: "a//b/" yields "a", "", "b" and "".
std::vector<std::string> SlashComponents(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

}  // namespace

bool IsLinkEntry(uint16_t versionMadeBy, uint32_t externalAttr) {
    return (versionMadeBy >> 8) == kUnixHost && ((externalAttr >> 16) & kFileTypeBits) == kLinkType;
}

std::u16string RefusedLinkTarget(const std::string& target, size_t depth) {
    if (target.empty() || target.find('\0') != std::string::npos) return u"the link target is empty or unusable";
    if (target[0] == '/') return u"the link target \"" + rtl::FromUtf8(target) + u"\" is an absolute path";
    size_t climbs = 0;
    bool descended = false;
    // Empty and "." parts are skipped. With depth 1, "../x" passes, "../../x" climbs past the
    // depth, and "a/../b" has ".." after a descent; both of the last two are refused.
    for (const std::string& part : SlashComponents(target)) {
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            descended = true;
        } else if (descended || ++climbs > depth) {
            return u"the link target \"" + rtl::FromUtf8(target) + u"\" leads out of the destination";
        }
    }
    return {};
}

int CreateLink(int folder, const std::string& leaf, const std::string& linkTarget,
               const std::optional<TEntryTime>& time) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Made under a unique name and renamed over the target: whatever has the name is replaced, never followed.
    std::string unique;
    int error = EEXIST;
    // Only EEXIST leads to another random name, up to 16 tries; any other errno ends the loop and
    // is returned.
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        unique = ".symlink" + std::to_string(random());
        error = ::symlinkat(linkTarget.c_str(), folder, unique.c_str()) == 0 ? 0 : errno;
    }
    if (error != 0) return error;
    if (time) {
        const auto times = LastWriteOnly(*time);
        ::utimensat(folder, unique.c_str(), times.data(), AT_SYMLINK_NOFOLLOW);
    }
    // When the rename fails, the hidden link is removed and the rename's errno is returned.
    if (::renameat(folder, unique.c_str(), folder, leaf.c_str()) != 0) {
        error = errno;
        ::unlinkat(folder, unique.c_str(), 0);
        return error;
    }
    return 0;
}

}  // namespace zipengine
