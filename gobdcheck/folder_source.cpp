/*
 * Serves an export from a folder on disk. Files lists the entries recursively as "/"-separated
 * relative paths. FileSize gives sizes only for regular files reached without a link. ReadFile
 * opens with O_NOFOLLOW and streams 1 MiB chunks into the sink until end of file or an error.
 * TDescriptor closes the descriptor on every return.
 */
#include "gobdcheck/folder_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace gobdcheck {

namespace fs = std::filesystem;

namespace {

// One buffer of this size is allocated for each ReadFile call.
constexpr size_t kReadChunk = 1 << 20;

// Closes a descriptor on every path.
class TDescriptor {
public:
    explicit TDescriptor(int fd) : FFd(fd) {}
    ~TDescriptor() {
        if (FFd >= 0) close(FFd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

}  // namespace

TFolderSource::TFolderSource(fs::path folder) : FFolder(std::move(folder)) {}

std::vector<std::string> TFolderSource::Files() {
    std::vector<std::string> files;
    std::error_code ec;
    // An iteration error ends the loop silently, and the files listed so far are returned. Without
    // follow_directory_symlink, the iterator does not descend through directory links.
    for (auto it = fs::recursive_directory_iterator(FFolder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so a link to a folder is not skipped: it is listed, and
        // ReadFile then refuses it. Real folders are skipped.
        if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
        // Lexically: resolving would follow a link to where it points.
        files.push_back(it->path().lexically_relative(FFolder).generic_string());
    }
    return files;
}

int64_t TFolderSource::FileSize(const std::string& path) {
    std::error_code ec;
    auto status = fs::symlink_status(FFolder / path, ec);
    // symlink_status does not follow a link, so a link reports an unknown size even when it points
    // to a regular file.
    if (ec || !fs::is_regular_file(status)) return -1;
    auto size = fs::file_size(FFolder / path, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

TReadOutcome TFolderSource::ReadFile(const std::string& path, const TByteSink& sink) {
    TDescriptor fd(open((FFolder / path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0) {
        // With O_NOFOLLOW, open fails with ELOOP when the last path component is a symbolic link.
        if (errno == ELOOP) return {false, "symbolischer Verweis, nicht gefolgt"};
        return {false, std::strerror(errno)};
    }
    std::vector<char> buffer(kReadChunk);
    for (;;) {
        ssize_t got = read(fd.Get(), buffer.data(), buffer.size());
        if (got < 0) {
            // A read interrupted by a signal is simply retried.
            if (errno == EINTR) continue;
            return {false, std::strerror(errno)};
        }
        // At end of file the default outcome, Ok with no error, is returned.
        if (got == 0) return {};
        sink(buffer.data(), static_cast<size_t>(got));
    }
}

}  // namespace gobdcheck
