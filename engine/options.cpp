/*
 * Copying options while keeping the share mode, tracking which volume of a spanned archive is
 * meant, and turning the chosen volume size into bytes.
 */
#include "engine/options.h"

namespace zipengine {

void TZAOptions::Assign(const TZAOptions& source) {
    // Assign replaces every field but the share mode, which keeps the target's value.
    TZAFileShareMode shareMode = FShareMode;
    *this = source;
    FShareMode = shareMode;
}

void TZAVolumeNumberInfo::Init() {
    FVolumeKind = vnkUnknown;
    FVolumeNumber = -1;
    FLastVolumeNumber = -1;
}

void TZAVolumeNumberInfo::SetFirstVolume(bool value) {
    if (!value) return;
    FVolumeNumber = 0;
    FVolumeKind = vnkFirst;
}

bool TZAVolumeNumberInfo::LastVolume() const {
    // With no last volume number known, only a volume marked last by SetLastVolume counts as last.
    if (FLastVolumeNumber == -1) return FVolumeKind == vnkLast;
    return FVolumeNumber == FLastVolumeNumber;
}

void TZAVolumeNumberInfo::SetLastVolume(bool value) {
    if (!value) return;
    FVolumeNumber = FLastVolumeNumber;
    FVolumeKind = vnkLast;
}

void TZAVolumeNumberInfo::SetVolumeNumber(int32_t value) {
    FVolumeNumber = value;
    FVolumeKind = vnkCustom;
}

bool TZAVolumeNumberInfo::IsEqualTo(const TZAVolumeNumberInfo& other) const {
    if (LastVolume()) return other.LastVolume();
    if (FirstVolume()) return other.FirstVolume();
    // A number below zero, as after Init, leaves only the kinds to compare.
    if (FVolumeNumber < 0) return FVolumeKind == other.FVolumeKind;
    return FVolumeNumber == other.FVolumeNumber;
}

int64_t TZASpanningOptions::GetVolumeSize(const TZAVolumeNumberInfo& volume) const {
    // A positive first-volume size overrides the chosen size, for the first volume only.
    if (volume.FirstVolume() && FFirstVolumeSize > 0) return FFirstVolumeSize;
    switch (FVolumeSize) {
        case vsCustom: return FCustomVolumeSize;
        case vs1_44MB: return 1457664;
        case vs100MB: return 104857600;
        case vs200MB: return 209715200;
        case vs250MB: return 262144000;
        case vs600MB: return 629145600;
        case vs650MB: return 681574400;
        case vs700MB: return 734003200;
        case vs4700MB: return 4928307200LL;
        case vsAutoDetect: break;
    }
    // -1: auto-detect, or no size known for the setting.
    return -1;
}

}  // namespace zipengine
