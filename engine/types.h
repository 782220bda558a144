// Public enumerations of the archive engine.
#pragma once

#include <cstdint>

namespace zipengine {

// Each enumerator's position is its stored uint8_t value, e.g. omAlways is 1, so reordering an
// enum changes the meaning of saved or compared values.
enum TZAOverwriteMode : uint8_t { omPrompt, omAlways, omNever, omIfNewer, omIfOlder };
enum TZAStorePathMode : uint8_t { spNoPath, spRelativePath, spFullPath, spFullPathWithDrive };
enum TZACryptoAlgorithm : uint8_t { caPkzipClassic, caAES_128, caAES_192, caAES_256 };
enum TZACompressionAlgorithm : uint8_t { caZLIB, caBZIP, caPPM };
enum TZACompressionLevel : uint8_t { clNone, clFastest, clNormal, clMax };
enum TZAProcessOperation : uint8_t {
    poAdd,
    poMove,
    poDelete,
    poUpdate,
    poExtract,
    poTest,
    poRename,
    poChangeAttr,
    poChangeComment,
    poMakeSFX,
    poMerge
};
enum TZAProgressPhase : uint8_t { ppStart, ppProcess, ppEnd };
enum TZAAction : uint8_t { fxaRetry, fxaIgnore, fxaAbort };
enum TZASpanningMode : uint8_t { smNone, smSpanning, smSplitting };
enum TZAVolumeSize : uint8_t {
    vsAutoDetect,
    vsCustom,
    vs1_44MB,
    vs100MB,
    vs200MB,
    vs250MB,
    vs600MB,
    vs650MB,
    vs700MB,
    vs4700MB
};
// vnkUnknown is the kind a TZAVolumeNumberInfo starts with.
enum TZAVolumeNumberKind : uint8_t { vnkFirst, vnkLast, vnkCustom, vnkUnknown };
// smShareDenyNone is the TZAOptions default. These names share the sm prefix with TZASpanningMode,
// so they must stay distinct in the namespace.
enum TZAFileShareMode : uint8_t { smShareCompat, smShareExclusive, smShareDenyWrite, smShareDenyRead, smShareDenyNone };
enum TZip64Mode : uint8_t { zmDisabled, zmAuto, zmAlways };

}  // namespace zipengine
