#include "cli/archive_source.h"

#include "engine/archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/name_forms.h"
#include "engine/options.h"
#include "rtl/streams.h"
#include "rtl/strings.h"

namespace cli {

using namespace zipengine;

// Asks nobody for passwords: an entry that the given password does not open is skipped and remembered.
class TCheckingArchiver : public TZipArchiver {
public:
    bool PasswordRefused() const { return FPasswordRefused; }
    void ResetPasswordRefused() { FPasswordRefused = false; }

protected:
    void DoOnPassword(const std::u16string& FileName, std::string& NewPassword, bool& SkipFile) override {
        SkipFile = true;
        FPasswordRefused = true;
    }

private:
    bool FPasswordRefused = false;
};

namespace {

constexpr uint32_t kFolderAttribute = 0x10;

// Hands every byte the decoder writes on to the check.
class TSinkStream : public rtl::TStream {
public:
    explicit TSinkStream(const gobdcheck::TByteSink& sink) : FSink(sink) {}

    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        if (count > 0) {
            FSink(static_cast<const char*>(buffer), static_cast<size_t>(count));
            FPosition += count;
        }
        return count;
    }
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override {
        return FPosition;  // the entry is decoded front to back; there is nothing to go back to
    }
    void SetSize(int64_t) override {}

private:
    const gobdcheck::TByteSink& FSink;
    int64_t FPosition = 0;
};

}  // namespace

TArchiveSource::TArchiveSource(const std::string& archive, const std::string& password)
    : FArchiver(std::make_unique<TCheckingArchiver>()) {
    FArchiver->SetFileName(rtl::FromUtf8(archive));
    FArchiver->SetPassword(password);
    FArchiver->OpenArchive(0);  // read, no sharing: nothing is ever created or changed
    TZADirArray& directory = FArchiver->DirManager()->CDir;
    TZAArchiveItem item;
    for (bool found = FArchiver->FindFirst(u"*.*", item, DefaultSearchAttr, u""); found;
         found = FArchiver->FindNext(item)) {
        const std::u16string& name = directory.ItemsPtr(item.Handle.ItemNo).Name;
        if ((item.ExternalFileAttributes & kFolderAttribute) || name.empty() || name.back() == u'\\' ||
            name.back() == u'/')
            continue;
        FEntries[rtl::ToUtf8(SlashName(name))] = {name, item.UncompressedSize};
    }
}

TArchiveSource::~TArchiveSource() {
    try {
        FArchiver->CloseArchive();
    } catch (...) {
        // Closing a read-only archive writes nothing; a failure here changes no result.
    }
}

std::vector<std::string> TArchiveSource::Files() {
    std::vector<std::string> files;
    for (const auto& [path, entry] : FEntries) files.push_back(path);
    return files;
}

int64_t TArchiveSource::FileSize(const std::string& path) {
    auto found = FEntries.find(path);
    return found == FEntries.end() ? -1 : found->second.Size;
}

gobdcheck::TReadOutcome TArchiveSource::ReadFile(const std::string& path, const gobdcheck::TByteSink& sink) {
    auto found = FEntries.find(path);
    if (found == FEntries.end()) return {false, "nicht im Archiv"};
    TSinkStream stream(sink);
    FArchiver->ResetPasswordRefused();
    try {
        FArchiver->ExtractToStream(found->second.EngineName, stream);
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
    if (FArchiver->PasswordRefused()) return {false, "das Passwort passt nicht, der Eintrag ist nicht entschlüsselt"};
    return {};
}

}  // namespace cli
