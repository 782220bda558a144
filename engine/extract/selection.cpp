// Choosing entries: the FindFirst/FindNext iterator over the directory and the tagging of a batch.
#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "engine/archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/extract/wildcard.h"
#include "engine/name_forms.h"
#include "rtl/files.h"
#include "rtl/strings.h"

namespace zipengine {

namespace {

// The attribute bits that can keep an entry out of a search: hidden, system, volume label, directory.
constexpr uint32_t RestrictedAttributes = 0x1E;

bool AttributesAllowed(uint32_t attributes, int32_t searchAttr) {
    return (attributes & RestrictedAttributes & ~static_cast<uint32_t>(searchAttr)) == 0;
}

std::u16string_view FindMaskOf(const TInternalSearchRec& search) {
    const auto& mask = search.CFindMask;
    return std::u16string_view(mask.data(), std::find(mask.begin(), mask.end(), u'\0') - mask.begin());
}

std::u16string WithoutFinalSeparator(std::u16string name) {
    if (!name.empty() && rtl::IsPathDelimiter(name.back())) name.pop_back();
    return name;
}

// The folder part of a name in "\" form, ASCII lower-cased: the key of the folder test of a non-recursive search.
std::u16string FolderKey(const std::u16string& name) {
    return rtl::LowerAscii(rtl::ExtractFilePath(EngineName(WithoutFinalSeparator(name))));
}

bool AnyMaskMatches(const std::u16string& name, const TStringList& masks) {
    return std::any_of(masks.begin(), masks.end(), [&](const std::u16string& mask) { return MatchesMask(name, mask); });
}

}  // namespace

bool TZABaseArchiver::FindFirst(TZAArchiveItem& F) {
    CheckActive();
    F.Handle.UseProperties = true;
    F.Handle.FFindAttr = FOptions.SearchAttr();
    F.Handle.ItemNo = 0;
    return SearchItems(F);
}

bool TZABaseArchiver::FindFirst(const std::u16string& FileMask, TZAArchiveItem& F, int32_t SearchAttr,
                                const std::u16string& ExclusionMask) {
    CheckActive();
    std::u16string mask = FileMask;
    if (FOptions.StorePath() != spFullPathWithDrive) mask.erase(0, rtl::ExtractFileDrive(mask).size());
    mask = SlashName(mask);
    // A mask that does not fit the search record is refused rather than cut: a shortened mask would select
    // other entries than the caller named. An empty mask matches nothing.
    auto& findMask = F.Handle.CFindMask;
    if (mask.size() >= findMask.size()) mask.clear();
    std::fill(findMask.begin(), findMask.end(), u'\0');
    std::copy(mask.begin(), mask.end(), findMask.begin());

    F.Handle.ExclusionMask = ExclusionMask;
    F.Handle.UseProperties = false;
    F.Handle.FWildCards = mask.find_first_of(u"*?") != std::u16string::npos;
    F.Handle.FFindAttr = SearchAttr;
    F.Handle.ItemNo = 0;
    return SearchItems(F);
}

bool TZABaseArchiver::FindNext(TZAArchiveItem& F) {
    CheckActive();
    if (F.Handle.ItemNo == std::numeric_limits<int32_t>::max()) return false;
    F.Handle.ItemNo += 1;
    return SearchItems(F);
}

bool TZABaseArchiver::ItemMatchesSearch(int32_t index, const TInternalSearchRec& search) {
    const std::u16string& stored = DMHandle->CDir.ItemsPtr(index).Name;
    if (search.UseProperties) {
        const std::u16string name = EngineName(stored);
        return AnyMaskMatches(name, FFileMasks) && !AnyMaskMatches(name, FExclusionMasks);
    }
    const std::u16string name = WithoutFinalSeparator(stored);
    const std::u16string_view mask = FindMaskOf(search);
    const bool selected = MatchesMask(name, mask) || MatchesMask(rtl::ExtractFileName(EngineName(name)), mask);
    return selected && !MatchesMask(name, search.ExclusionMask);
}

bool TZABaseArchiver::SearchItems(TZAArchiveItem& F) {
    TInternalSearchRec& search = F.Handle;
    TZADirArray& dir = DMHandle->CDir;
    const bool recurse = FOptions.Recurse();

    // The property-driven search always scans the whole directory: its masks may name several folders, so
    // there is no single folder to restrict a non-recursive search to.
    if (search.UseProperties || search.FWildCards || recurse) {
        const bool folderTest = !search.UseProperties && !recurse;
        const std::u16string maskFolder = folderTest ? FolderKey(std::u16string(FindMaskOf(search))) : u"";
        for (int32_t i = std::max(search.ItemNo, 0); i < dir.Count(); ++i) {
            if (folderTest && FolderKey(dir.ItemsPtr(i).Name) != maskFolder) continue;
            if (ItemMatchesSearch(i, search) &&
                AttributesAllowed(dir.ItemsPtr(i).CentralDir.externalAttr, search.FFindAttr)) {
                FillArchiveItem(i, F);
                return true;
            }
        }
        return false;
    }

    // Exact mode: one lookup in the name index, without attribute or exclusion test.
    const std::u16string_view mask = FindMaskOf(search);
    int32_t found = -1;
    if (mask.empty() || !dir.FileExists(std::u16string(mask), found) || found < search.ItemNo) return false;
    FillArchiveItem(found, F);
    return true;
}

void TZABaseArchiver::FillArchiveItem(int32_t index, TZAArchiveItem& F) {
    const TDirItem& item = DMHandle->CDir.ItemsPtr(index);
    F.Handle.ItemNo = index;
    const std::u16string name = WithoutFinalSeparator(EngineName(item.Name));
    F.FileName = rtl::ExtractFileName(name);
    F.StoredPath = rtl::ExtractFilePath(name);
    F.CompressedSize = item.CompressedSize();
    F.UncompressedSize = item.UncompressedSize();
    if (F.UncompressedSize > 0) {
        const double rate =
            (1.0 - static_cast<double>(F.CompressedSize) / static_cast<double>(F.UncompressedSize)) * 100.0;
        F.CompressionRate = rate < 0 ? 0.0 : rate;
    } else {
        F.CompressionRate = 100.0;
    }
    F.Encrypted = (item.CentralDir.genPurposeFlag & gpfEncrypted) != 0;
    F.LastModFileDate = item.CentralDir.lastModDate;
    F.LastModFileTime = item.CentralDir.lastModTime;
    F.CRC = static_cast<int32_t>(item.CentralDir.crc32);
    F.ExternalFileAttributes = item.CentralDir.externalAttr;
    F.Comment = item.Comment;
}

void TZABaseArchiver::TagByFileMasks() {
    CheckActive();
    TZADirArray& dir = DMHandle->CDir;
    dir.ClearTags();
    TZAArchiveItem F;
    for (bool found = FindFirst(F); found; found = FindNext(F)) dir.ItemsPtr(F.Handle.ItemNo).Tagged = true;
}

void TZABaseArchiver::TagByMask(const std::u16string& FileMask, int32_t SearchAttr,
                                const std::u16string& ExclusionMask) {
    CheckActive();
    TZADirArray& dir = DMHandle->CDir;
    dir.ClearTags();
    TZAArchiveItem F;
    for (bool found = FindFirst(FileMask, F, SearchAttr, ExclusionMask); found; found = FindNext(F))
        dir.ItemsPtr(F.Handle.ItemNo).Tagged = true;
}

}  // namespace zipengine
