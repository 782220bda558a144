// The archiver's option objects and the volume number description.
#pragma once

#include <cstdint>

#include "engine/types.h"

namespace zipengine {

// Default attribute filter: read-only, hidden, system, volume label, directory, archive, normal, compressed and
// not-content-indexed.
constexpr int32_t DefaultSearchAttr = 10431;  // 0x28BF

class TZAOptions {
public:
    TZAStorePathMode StorePath() const { return FStorePath; }
    void SetStorePath(TZAStorePathMode v) { FStorePath = v; }
    bool Recurse() const { return FRecurse; }
    void SetRecurse(bool v) { FRecurse = v; }
    TZAFileShareMode ShareMode() const { return FShareMode; }
    void SetShareMode(TZAFileShareMode v) { FShareMode = v; }
    TZAOverwriteMode OverwriteMode() const { return FOverwriteMode; }
    void SetOverwriteMode(TZAOverwriteMode v) { FOverwriteMode = v; }
    bool CreateDirs() const { return FCreateDirs; }
    void SetCreateDirs(bool v) { FCreateDirs = v; }
    bool ReplaceReadOnly() const { return FReplaceReadOnly; }
    void SetReplaceReadOnly(bool v) { FReplaceReadOnly = v; }
    bool SetAttributes() const { return FSetAttributes; }
    void SetSetAttributes(bool v) { FSetAttributes = v; }
    int32_t SearchAttr() const { return FSearchAttr; }
    void SetSearchAttr(int32_t v) { FSearchAttr = v; }
    bool FlushBuffers() const { return FFlushBuffers; }
    void SetFlushBuffers(bool v) { FFlushBuffers = v; }
    bool OEMFileNames() const { return FOEMFileNames; }
    void SetOEMFileNames(bool v) { FOEMFileNames = v; }

    // Copies every option except ShareMode.
    void Assign(const TZAOptions& source);

private:
    TZAStorePathMode FStorePath = spRelativePath;
    bool FRecurse = true;
    TZAFileShareMode FShareMode = smShareDenyNone;
    TZAOverwriteMode FOverwriteMode = omAlways;
    bool FCreateDirs = true;
    bool FReplaceReadOnly = true;
    bool FSetAttributes = true;
    int32_t FSearchAttr = DefaultSearchAttr;
    bool FFlushBuffers = true;
    bool FOEMFileNames = true;
};

// Which volume: the first, the last, or a given 0-based number.
class TZAVolumeNumberInfo {
public:
    // The constructor runs Init, so every constructed record has already passed through it.
    TZAVolumeNumberInfo() { Init(); }

    void Init();

    // FirstVolume depends only on the number. It is true exactly when FVolumeNumber is 0, whatever
    // FVolumeKind says.
    bool FirstVolume() const { return FVolumeNumber == 0; }
    void SetFirstVolume(bool value);
    bool LastVolume() const;
    void SetLastVolume(bool value);
    int32_t VolumeNumber() const { return FVolumeNumber; }
    void SetVolumeNumber(int32_t value);
    int32_t LastVolumeNumber() const { return FLastVolumeNumber; }
    void SetLastVolumeNumber(int32_t value) { FLastVolumeNumber = value; }
    TZAVolumeNumberKind VolumeKind() const { return FVolumeKind; }

    bool IsEqualTo(const TZAVolumeNumberInfo& other) const;

    // Takes over number and kind (the open-volume record after a successful request).
    void AssignVolume(const TZAVolumeNumberInfo& other) {
        FVolumeKind = other.FVolumeKind;
        FVolumeNumber = other.FVolumeNumber;
    }

private:
    // -1 in both number fields means that no volume number is known yet.
    TZAVolumeNumberKind FVolumeKind = vnkUnknown;
    int32_t FVolumeNumber = -1;
    int32_t FLastVolumeNumber = -1;
};

class TZASpanningOptions {
public:
    // SetCustomVolumeSize enforces this floor. A value of 1000 is stored as 65536, while 70000 is
    // stored unchanged.
    static constexpr int64_t MinCustomVolumeSize = 65536;

    bool AdvancedNaming() const { return FAdvancedNaming; }
    void SetAdvancedNaming(bool v) { FAdvancedNaming = v; }
    int64_t FirstVolumeSize() const { return FFirstVolumeSize; }
    void SetFirstVolumeSize(int64_t v) { FFirstVolumeSize = v; }
    TZAVolumeSize VolumeSize() const { return FVolumeSize; }
    void SetVolumeSize(TZAVolumeSize v) { FVolumeSize = v; }
    int64_t CustomVolumeSize() const { return FCustomVolumeSize; }
    // Values below 65536 store 65536.
    void SetCustomVolumeSize(int64_t v) { FCustomVolumeSize = v < MinCustomVolumeSize ? MinCustomVolumeSize : v; }

    // Member-wise copy of every field, FSaveDirToFirstVolume included. Unlike TZAOptions::Assign,
    // nothing is skipped.
    void Assign(const TZASpanningOptions& source) { *this = source; }

    // The size limit of a volume; -1 when none is known.
    int64_t GetVolumeSize(const TZAVolumeNumberInfo& volume) const;

private:
    bool FAdvancedNaming = false;
    int64_t FFirstVolumeSize = 0;
    TZAVolumeSize FVolumeSize = vsAutoDetect;
    int64_t FCustomVolumeSize = 0;
    // This class has no accessor for this field; only the copy in Assign carries it along.
    bool FSaveDirToFirstVolume = false;
};

}  // namespace zipengine
