// The archiver's event operations: each fires its handler when one is assigned and otherwise applies the
// engine's default, which for questions is a dialog through the dialogs service.
#include "engine/archiver.h"
#include "engine/name_forms.h"
#include "rtl/dialogs.h"
#include "rtl/strings.h"

namespace zipengine {

namespace {

// Maps a dialog result to a failure action: Retry and Ignore map directly, and every other result,
// including a closed dialog, aborts.
TZAAction ActionOfAnswer(int answer) {
    switch (answer) {
        case rtl::mrRetry: return fxaRetry;
        case rtl::mrIgnore: return fxaIgnore;
        default: return fxaAbort;
    }
}

}  // namespace

void TZABaseArchiver::DoOnOverallProgress(double Progress, TZAProcessOperation Operation,
                                          TZAProgressPhase ProgressPhase, bool& Cancel) {
    // Without a handler, Cancel is cleared, so progress never stops the run; with one, Cancel
    // reaches the handler with whatever value the caller passed.
    if (OnOverallProgress)
        OnOverallProgress(this, Progress, Operation, ProgressPhase, Cancel);
    else
        Cancel = false;
}

void TZABaseArchiver::DoOnFileProgress(const std::u16string& FileName, double Progress, TZAProcessOperation Operation,
                                       TZAProgressPhase ProgressPhase, bool& Cancel) {
    // The handler sees the name in the form EngineName gives it.
    if (OnFileProgress)
        OnFileProgress(this, EngineName(FileName), Progress, Operation, ProgressPhase, Cancel);
    else
        Cancel = false;
}

void TZABaseArchiver::DoOnCopyTempFileProgress(double Progress, TZAProgressPhase ProgressPhase, bool& Cancel) {
    if (OnCopyTempFileProgress)
        OnCopyTempFileProgress(this, Progress, ProgressPhase, Cancel);
    else
        Cancel = false;
}

void TZABaseArchiver::DoOnConfirmOverwrite(const std::u16string& SourceFileName, std::u16string& DestFileName,
                                           bool& Confirm) {
    // Confirm is cleared first, so a handler that leaves it untouched declines the overwrite.
    Confirm = false;
    if (OnConfirmOverwrite) {
        OnConfirmOverwrite(this, SourceFileName, DestFileName, Confirm);
        return;
    }
    int answer = rtl::Dialogs().MessageDlg(
        rtl::Format(u"Overwrite file \"%s\" with \"%s\"", {DestFileName, SourceFileName}),
        rtl::TMsgDlgType::mtConfirmation,
        {rtl::TMsgDlgBtn::mbYes, rtl::TMsgDlgBtn::mbNo, rtl::TMsgDlgBtn::mbNoToAll, rtl::TMsgDlgBtn::mbYesToAll});
    // No, and any other result, leave Confirm false. The two to-all answers also change the
    // overwrite mode in the options, which stays in effect after this call.
    switch (answer) {
        case rtl::mrYes: Confirm = true; break;
        case rtl::mrNoToAll: FOptions.SetOverwriteMode(omNever); break;
        case rtl::mrYesToAll:
            Confirm = true;
            FOptions.SetOverwriteMode(omAlways);
            break;
        default: break;
    }
}

void TZABaseArchiver::DoOnConfirmProcessFile(const std::u16string& FileName, TZAProcessOperation Operation,
                                             bool& Confirm) {
    // Without a handler, every file is processed.
    Confirm = true;
    if (OnConfirmProcessFile) OnConfirmProcessFile(this, FileName, Operation, Confirm);
}

void TZABaseArchiver::DoOnPassword(const std::u16string& FileName, std::string& NewPassword, bool& SkipFile) {
    SkipFile = false;
    if (OnPassword) {
        OnPassword(this, FileName, NewPassword, SkipFile);
        return;
    }
    // The dialog is given a limit of 255 characters. When no result comes back, the file is
    // skipped and NewPassword keeps its value.
    auto typed =
        rtl::Dialogs().PasswordDialog(rtl::Format(u"Password for \"%s\"", {FileName}), u"Enter password: ", 255);
    if (typed) {
        // Front ends hand over passwords as UTF-8; the decoder also tries the code page form.
        NewPassword = rtl::ToUtf8(*typed);
        SkipFile = false;
    } else {
        SkipFile = true;
    }
}

void TZABaseArchiver::DoOnProcessFileFailure(const std::u16string& FileName, TZAProcessOperation Operation,
                                             int32_t NativeError, int32_t ErrorCode, const std::u16string& ErrorMessage,
                                             TZAAction& Action) {
    // Ignore is the answer when a handler leaves Action as it is.
    Action = fxaIgnore;
    if (OnProcessFileFailure) {
        OnProcessFileFailure(this, FileName, Operation, NativeError, ErrorCode, ErrorMessage, Action);
        return;
    }
    if (NativeError == errVolumeCancelled) {
        Action = fxaAbort;  // the user already cancelled the volume request
        return;
    }
    int answer;
    // For a path that is too long, only Abort and Ignore are offered; other errors also allow
    // Retry and suggest a full disk.
    if (NativeError == errPathTooLong)
        answer = rtl::Dialogs().MessageDlg(ErrorMessage, rtl::TMsgDlgType::mtConfirmation,
                                           {rtl::TMsgDlgBtn::mbAbort, rtl::TMsgDlgBtn::mbIgnore});
    else
        answer =
            rtl::Dialogs().MessageDlg(rtl::Format(u"%s. File processing error, possibly disk is full", {ErrorMessage}),
                                      rtl::TMsgDlgType::mtConfirmation,
                                      {rtl::TMsgDlgBtn::mbAbort, rtl::TMsgDlgBtn::mbRetry, rtl::TMsgDlgBtn::mbIgnore});
    Action = ActionOfAnswer(answer);
}

void TZABaseArchiver::DoOnRequestBlankVolume(int32_t VolumeNumber, std::u16string& VolumeFileName, bool& Cancel) {
    // Blank volumes are only asked for when an archive is written, which this engine does not do.
    Cancel = true;
    // Handlers see 1-based volume numbers: engine volume 0 is reported as 1.
    if (OnRequestBlankVolume) OnRequestBlankVolume(this, VolumeNumber + 1, VolumeFileName, Cancel);
}

void TZABaseArchiver::DoOnDiskFull(int32_t VolumeNumber, const std::u16string& VolumeFileName, bool& Cancel) {
    // A handler's Cancel answer is returned to the caller. With no handler, the failure is raised
    // as errDiskFull, with no archiver attached to the exception.
    Cancel = false;
    if (OnDiskFull) {
        OnDiskFull(this, VolumeNumber + 1, VolumeFileName, Cancel);
        return;
    }
    // Only extraction writes here: a full disk is the same failure whatever the archive's volumes are.
    throw EZAException(errDiskFull, nullptr);
}

void TZABaseArchiver::DoOnProcessVolumeFailure(TZAProcessOperation Operation, int32_t VolumeNumber,
                                               const std::u16string& VolumeFileName, bool& Cancel) {
    // There is no default: without a handler, Cancel keeps the caller's value.
    if (FOnProcessVolumeFailure) FOnProcessVolumeFailure(this, Operation, VolumeNumber + 1, VolumeFileName, Cancel);
}

void TZABaseArchiver::DoOnStoreFile(std::u16string& FileName, int32_t& FileAttr, std::string& Comment,
                                    const std::u16string& OriginalFileName) {
    // Without a handler, the name, attributes and comment stay as passed.
    if (OnStoreFile) OnStoreFile(this, FileName, FileAttr, Comment, OriginalFileName);
}

void TZABaseArchiver::DoOnExtractFile(std::u16string& FileName, uint32_t& FileAttr, const std::string& Comment) {
    // The name is converted even when no handler is assigned, so the caller always gets the
    // EngineName form back.
    FileName = EngineName(FileName);
    if (OnExtractFile) OnExtractFile(this, FileName, FileAttr, Comment);
}

void TZABaseArchiver::DoAfterOpen() {
    if (AfterOpen) AfterOpen(this);
}

}  // namespace zipengine
