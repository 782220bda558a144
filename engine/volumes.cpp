// Volume files of multi-volume archives: their names, recognising the kind of archive, and making a given
// volume the archive stream through the volume requests.
#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "engine/archiver.h"
#include "engine/directory/dir_manager.h"
#include "rtl/dialogs.h"
#include "rtl/files.h"
#include "rtl/strings.h"

namespace zipengine {

namespace {

// Searches case-insensitively anywhere in the text, not only at the end. A whole file name such as
// "setup.exe.zip" therefore matches as well.
bool ContainsExe(const std::u16string& text) { return rtl::LowerAscii(text).find(u".exe") != std::u16string::npos; }

// Volume names are compared without regard to case, as on the file systems the archives come from:
// "data.Z01" finds "data.z01". Returns the existing file's name, or the name unchanged.
std::u16string ResolveNameCase(const std::u16string& name) {
    // If the exact name exists, it is returned without listing the folder. Otherwise the folder,
    // or the current directory when the name has no path, is scanned. An unreadable folder ends
    // the loop through ec and leaves the name unchanged. When several files differ only in case,
    // the first one found wins.
    if (rtl::FileExists(name)) return name;
    namespace fs = std::filesystem;
    std::u16string folder = rtl::ExtractFilePath(name);
    std::u16string wanted = rtl::LowerAscii(rtl::ExtractFileName(name));
    std::error_code ec;
    fs::path native = folder.empty() ? fs::path(".") : fs::path(rtl::NativePath(folder));
    for (const auto& entry : fs::directory_iterator(native, ec)) {
        std::u16string candidate = entry.path().filename().u16string();
        if (rtl::LowerAscii(candidate) == wanted && entry.is_regular_file(ec)) return folder + candidate;
    }
    return name;
}

// The 1-based number by which names, messages and handlers know a volume; a hostile index of 2^31 - 1 read from
// zip64 records must not overflow.
int64_t OneBased(int32_t index) { return int64_t(index) + 1; }

// Zero-padded to at least three digits: index 0 gives "_001" and index 11 gives "_012".
std::u16string VolumeSuffix(int32_t index) { return u"_" + rtl::Format(u"%.3u", {OneBased(index)}); }

// Returns true only when the user picks OK.
bool Confirmed(const std::u16string& text) {
    return rtl::Dialogs().MessageDlg(text, rtl::TMsgDlgType::mtConfirmation,
                                     {rtl::TMsgDlgBtn::mbOK, rtl::TMsgDlgBtn::mbCancel}) == rtl::mrOk;
}

}  // namespace

// An archive counts as self-extracting in three cases: the directory reports a stub, an SFX stub
// is configured, or the archive's extension contains ".exe".
bool TZABaseArchiver::HasStub() const {
    return (DMHandle && DMHandle->StubSize != 0) || !FSFXStub.empty() || ContainsExe(rtl::ExtractFileExt(FFileName));
}

// Rebuilds Name in place from its folder and base name. For example, "C:\a\data.exe" when
// splitting gives "C:\a\data.exe" for index 0. For index 2 it gives "data_003.exe" with advanced
// naming or "data.Z03" without.
void TZABaseArchiver::GetVolumeFileName(std::u16string& Name, int32_t Index, bool Check) {
    const std::u16string folder = rtl::ExtractFilePath(Name);
    const std::u16string extension = rtl::ExtractFileExt(Name);
    std::u16string base = rtl::ExtractFileName(Name);
    base.resize(base.size() - extension.size());
    const bool zipFamily = FCompressionMethod < 252;

    // Index -1 asks for the last volume. Only a split self-extracting archive gets a different
    // name (.ZIP or .ZF); in every other case Name comes back unchanged.
    if (Index == -1) {
        if (HasStub() && FSpanningMode == smSplitting)
            Name = ResolveNameCase(folder + base + (zipFamily ? u".ZIP" : u".ZF"));
        return;
    }
    switch (FSpanningMode) {
        // Disks normally share one name, and advanced naming adds the number suffix. With Check,
        // the other scheme is tried when the chosen file is missing, and it is used only if that
        // file exists.
        case smSpanning: {
            std::u16string diskExtension = HasStub() ? u".exe" : extension;
            std::u16string advanced = folder + base + VolumeSuffix(Index) + diskExtension;
            std::u16string plain = folder + base + diskExtension;
            std::u16string chosen = FSpanningOptions.AdvancedNaming() ? advanced : plain;
            std::u16string other = FSpanningOptions.AdvancedNaming() ? plain : advanced;
            chosen = ResolveNameCase(chosen);
            if (Check && !rtl::FileExists(chosen)) {
                other = ResolveNameCase(other);
                if (rtl::FileExists(other)) chosen = other;
            }
            Name = chosen;
            break;
        }
        case smSplitting:
            if (Index == 0 && HasStub())
                Name = folder + base + u".exe";
            else if (FSpanningOptions.AdvancedNaming())
                Name = folder + base + VolumeSuffix(Index) + extension;
            else
                Name = folder + base + (zipFamily ? u".Z" : u".F") + rtl::Format(u"%.2d", {OneBased(Index)});
            Name = ResolveNameCase(Name);
            break;
        case smNone: break;
    }
}

// Needs DMHandle to be set. When the end record lies on a later disk, the engine first assumes
// splitting and probes for the volume before that disk. It tries the current naming scheme, then
// the other one, and finally falls back to spanning or no volumes.
void TZABaseArchiver::DetectSpanningMode() {
    const TZAZipCentralDirEnd& end = DMHandle->CentralDirEnd;
    if (end.signature == 0) {  // no end record at all
        FSpanningMode = rtl::IsRemovableDrive(FFileName) ? smSpanning : smNone;
        return;
    }
    if (DMHandle->HasCentralDirEnd() && end.diskNumber == 0) {
        FSpanningMode = smNone;
        return;
    }
    const int32_t diskNumber = end.diskNumber;
    FSpanningMode = smSplitting;
    std::u16string name = FFileName;
    GetVolumeFileName(name, diskNumber - 1, false);
    if (rtl::FileExists(name)) {
        // With disk number 0 the probe used index -1, which names FFileName itself or its .ZIP/.ZF
        // twin. Finding that file means a single-file archive.
        if (diskNumber == 0) FSpanningMode = smNone;
        return;
    }
    // Flips the naming scheme for a second probe. If that probe finds the file, the flipped
    // setting is kept.
    FSpanningOptions.SetAdvancedNaming(!FSpanningOptions.AdvancedNaming());
    name = FFileName;
    GetVolumeFileName(name, diskNumber - 1, false);
    if (rtl::FileExists(name)) return;  // the other naming scheme it is
    // Neither scheme matched, so the caller's naming setting is restored before the final guess.
    FSpanningOptions.SetAdvancedNaming(!FSpanningOptions.AdvancedNaming());
    if (ContainsExe(FFileName) || (diskNumber == 0 && !rtl::IsRemovableDrive(FFileName)))
        FSpanningMode = smNone;
    else
        FSpanningMode = smSpanning;
}

// Without volumes, the one stream is opened once and the request is recorded. With volumes, an
// already open matching volume returns at once. Otherwise the request routines are asked
// repeatedly until they cancel or name a file that exists, or any name in create mode.
void TZABaseArchiver::OpenVolume(const TZAVolumeNumberInfo& request) {
    if (FSpanningMode == smNone) {
        if (!FCompressedStream) OpenArchiveStream(FFileName);
        FVolumeNumberInfo.AssignVolume(request);
        return;
    }
    if (FCompressedStream && FVolumeNumberInfo.IsEqualTo(request)) return;
    bool cancel;
    do {
        std::u16string name = FFileName;
        cancel = true;
        // Volume number 0 is treated as the first volume even when it is also the last.
        if (request.FirstVolume())
            DoOnRequestFirstVolume(name, cancel);
        else if (request.LastVolume())
            DoOnRequestLastVolume(name, cancel);
        else
            DoOnRequestMiddleVolume(request.VolumeNumber(), name, cancel);
        if (!cancel) {
            // An empty name outside spanning returns without opening a stream or updating
            // FVolumeNumberInfo.
            if (name.empty() && FSpanningMode != smSpanning) return;
            if (rtl::FileExists(name) || FileOpenMode == rtl::fmCreate) {
                OpenArchiveStream(name);
                FVolumeNumberInfo.AssignVolume(request);
                return;
            }
        }
    } while (!cancel);
    // Reached only when a request routine left Cancel set.
    throw EZAException(errVolumeCancelled, this);
}

void TZABaseArchiver::OpenVolume(int32_t number, int32_t last) {
    TZAVolumeNumberInfo request;
    request.SetLastVolumeNumber(last);
    request.SetVolumeNumber(number);
    OpenVolume(request);
}

// Check is passed only when there is no handler, so the fallback to the other naming scheme
// happens only when the engine decides itself. A handler receives the computed name and may change
// both it and Cancel.
void TZABaseArchiver::DoOnRequestFirstVolume(std::u16string& VolumeFileName, bool& Cancel) {
    const bool hasHandler = static_cast<bool>(OnRequestFirstVolume);
    GetVolumeFileName(VolumeFileName, 0, !hasHandler);
    if (hasHandler) {
        OnRequestFirstVolume(this, VolumeFileName, Cancel);
        return;
    }
    if (FSpanningMode == smSpanning) {
        Cancel = !Confirmed(u"Please insert the first disk");
        // After the disk prompt, the name is rebuilt from FFileName with Check. This way,
        // whichever scheme exists on the inserted disk is found.
        VolumeFileName = FFileName;
        GetVolumeFileName(VolumeFileName, 0, true);
    } else {
        Cancel = !(rtl::FileExists(VolumeFileName) || FileOpenMode == rtl::fmCreate);
    }
}

void TZABaseArchiver::DoOnRequestLastVolume(std::u16string& VolumeFileName, bool& Cancel) {
    // Under spanning, index -1 leaves the name as FFileName.
    GetVolumeFileName(VolumeFileName, -1, true);
    if (OnRequestLastVolume) {
        OnRequestLastVolume(this, VolumeFileName, Cancel);
        return;
    }
    if (FSpanningMode != smSpanning) {
        Cancel = !rtl::FileExists(VolumeFileName);
        return;
    }
    // Cancel stays true on every early return below, so only finding the file clears it.
    Cancel = true;
    if (!Confirmed(u"Please insert the last disk")) return;
    while (!rtl::FileExists(VolumeFileName)) {
        if (!Confirmed(rtl::Format(u"File '%s' not found on inserted disk. Please insert last disk with required file",
                                   {VolumeFileName})))
            return;
    }
    Cancel = false;
}

void TZABaseArchiver::DoOnRequestMiddleVolume(int32_t VolumeNumber, std::u16string& VolumeFileName, bool& Cancel) {
    const bool hasHandler = static_cast<bool>(OnRequestMiddleVolume);
    GetVolumeFileName(VolumeFileName, VolumeNumber, !hasHandler);
    if (hasHandler) {
        // OneBased(INT32_MAX) is 2^31, which does not fit in int32_t, so the number shown to the
        // handler is capped at INT32_MAX.
        const auto shown = static_cast<int32_t>(std::min<int64_t>(OneBased(VolumeNumber), INT32_MAX));
        OnRequestMiddleVolume(this, shown, VolumeFileName, Cancel);
        return;
    }
    if (FSpanningMode == smSpanning)
        Cancel = !Confirmed(rtl::Format(u"Please insert disk #%d", {OneBased(VolumeNumber)}));
    else
        Cancel = !rtl::FileExists(VolumeFileName);
    VolumeFileName = FFileName;
    GetVolumeFileName(VolumeFileName, VolumeNumber, true);
}

}  // namespace zipengine
