// The engine's dialogs as Qt shows them: message boxes and the password prompt, answered by simulated users.
#include <functional>
#include <set>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/qt_dialogs.h"
#include "tests/app/qt_test_helpers.h"

namespace {

using rtl::TMsgDlgBtn;
using rtl::TMsgDlgType;

using testsupport::WhenModalShows;

// Checks the Qt side of the engine's dialogs: MakeMessageBox turns a dialog kind and a button set
// into a QMessageBox, TQtDialogs::MessageDlg shows one and reports the pressed button as a modal
// result, and TPasswordDialog lays out a password prompt in dialog units. Interactive tests
// register a WhenModalShows callback first, because the dialog call only returns once that
// callback has answered the modal widget by clicks or keys. The password dialog's edit and buttons
// are found by the object names "password", "ok" and "cancel". The expected captions and button
// texts are German, matching the application's language.
TEST(QtDialogsTest, MessageBoxKindsAndButtons) {
    struct Case {
        TMsgDlgType kind;
        QMessageBox::Icon icon;
        QString caption;
    } kinds[] = {
        {TMsgDlgType::mtConfirmation, QMessageBox::Question, QString::fromUtf8("Bestätigen")},
        {TMsgDlgType::mtWarning, QMessageBox::Warning, "Warnung"},
        {TMsgDlgType::mtError, QMessageBox::Critical, "Fehler"},
        {TMsgDlgType::mtInformation, QMessageBox::Information, "Information"},
        {TMsgDlgType::mtCustom, QMessageBox::NoIcon, QCoreApplication::applicationName()},
    };
    // Each kind maps to one Qt icon and one caption; mtCustom has no icon and falls back to the
    // application name as its caption.
    for (const Case& c : kinds) {
        auto box = app::MakeMessageBox(u"Text", c.kind, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel});
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->windowTitle(), c.caption);
        EXPECT_EQ(box->text(), "Text");
    }

    // Every button answers with its own modal result.
    const rtl::TMsgDlgButtons all{
        TMsgDlgBtn::mbYes,   TMsgDlgBtn::mbNo,     TMsgDlgBtn::mbOK,  TMsgDlgBtn::mbCancel,  TMsgDlgBtn::mbAbort,
        TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore, TMsgDlgBtn::mbAll, TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbYesToAll};
    auto probe = app::MakeMessageBox(u"", TMsgDlgType::mtConfirmation, all);
    // A throwaway box is built only to learn how many buttons were created, so the loop below can
    // index them.
    const int buttonCount = static_cast<int>(probe->buttons().size());
    ASSERT_EQ(buttonCount, 10);
    std::set<int> results;
    for (int i = 0; i < buttonCount; ++i) {
        // A fresh box is built for every click so that each index is clicked on an untouched box.
        auto box = app::MakeMessageBox(u"", TMsgDlgType::mtConfirmation, all);
        box->buttons()[i]->click();
        // The set drops duplicates, so ten distinct entries below prove that no two buttons share
        // a modal result.
        results.insert(app::ModalResultOf(*box));
    }
    EXPECT_EQ(results, (std::set<int>{rtl::mrYes, rtl::mrNo, rtl::mrOk, rtl::mrCancel, rtl::mrAbort, rtl::mrRetry,
                                      rtl::mrIgnore, rtl::mrAll, rtl::mrNoToAll, rtl::mrYesToAll}));

    // Only the buttons asked for appear; Retry is the default of the failure question.
    auto failure = app::MakeMessageBox(u"", TMsgDlgType::mtConfirmation,
                                       {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore});
    EXPECT_EQ(failure->buttons().size(), 3);
    // Retry is the default even though Abort comes first in the requested set.
    EXPECT_EQ(failure->defaultButton(), failure->button(QMessageBox::Retry));
    // Qt's buttons speak German like the window; the engine's text stays as it is, with this system's separators.
    EXPECT_EQ(failure->button(QMessageBox::Abort)->text(), "Abbrechen");
    EXPECT_EQ(failure->button(QMessageBox::Retry)->text(), "Wiederholen");
    EXPECT_EQ(failure->button(QMessageBox::Ignore)->text(), "Ignorieren");
    auto paths = app::MakeMessageBox(u"Cannot create directory \"/tmp/x/export\\daten\\\" - Native error: 00020",
                                     TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK});
    // Backslashes in the engine's text become slashes, so "\\daten\\" shows as "/daten/", while
    // the quotes and the error number stay as given.
    EXPECT_EQ(paths->text(), "Cannot create directory \"/tmp/x/export/daten/\" - Native error: 00020");
    auto volume = app::MakeMessageBox(u"", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel});
    // With OK and Cancel, Enter picks OK and Escape picks Cancel.
    EXPECT_EQ(volume->defaultButton(), volume->button(QMessageBox::Ok));
    EXPECT_EQ(volume->escapeButton(), volume->button(QMessageBox::Cancel));
}

TEST(QtDialogsTest, MessageDlgReturnsTheButtonPressed) {
    app::TQtDialogs dialogs;
    struct Case {
        QMessageBox::StandardButton press;
        int expected;
    } cases[] = {
        {QMessageBox::Retry, rtl::mrRetry}, {QMessageBox::Ignore, rtl::mrIgnore}, {QMessageBox::Abort, rtl::mrAbort}};
    for (const Case& c : cases) {
        QString shownText;
        // The callback is set up before MessageDlg starts, since that call does not return until a
        // button is pressed.
        WhenModalShows([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                ADD_FAILURE() << "not a message box";
                // Closing the unexpected modal lets MessageDlg return, so the test fails instead
                // of hanging.
                modal->close();
                return;
            }
            shownText = box->text();
            // A real mouse click goes through Qt's event path rather than calling click()
            // directly.
            QTest::mouseClick(box->button(c.press), Qt::LeftButton);
        });
        const int result =
            dialogs.MessageDlg(u"Bad CRC. File processing error, possibly disk is full", TMsgDlgType::mtConfirmation,
                               {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore});
        EXPECT_EQ(result, c.expected);
        // The text is captured inside the callback because the box no longer exists once
        // MessageDlg has returned.
        EXPECT_EQ(shownText, "Bad CRC. File processing error, possibly disk is full");
    }
    // Escape on an OK/Cancel question answers Cancel.
    WhenModalShows([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(dialogs.MessageDlg(u"Please insert the last disk", TMsgDlgType::mtConfirmation,
                                 {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}),
              rtl::mrCancel);
}

TEST(QtDialogsTest, PasswordDialogLayout) {
    app::TPasswordDialog dialog("Password for \"daten/liste.csv\"", "Enter password: ", 255);
    EXPECT_EQ(dialog.windowTitle(), "Password for \"daten/liste.csv\"");
    EXPECT_EQ(dialog.Prompt->text(), "Enter password: ");
    EXPECT_EQ(dialog.Edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.Edit->maxLength(), 255);
    // The edit starts empty, so nothing is prefilled into the prompt.
    EXPECT_TRUE(dialog.Edit->text().isEmpty());
    EXPECT_TRUE(dialog.OkButton->isDefault());
    EXPECT_EQ(dialog.OkButton->text(), "OK");
    EXPECT_EQ(dialog.CancelButton->text(), "Cancel");
    QTest::keyClicks(dialog.Edit, "Kasse");
    // In password echo mode, five typed characters show as five stars.
    EXPECT_EQ(dialog.Edit->displayText(), "*****") << "typed characters show as stars";
    // The edit is cleared so the screenshot saved below shows an empty field.
    dialog.Edit->clear();

    // DialogUnitsToPixels uses the dialog's own font and returns a point; its x and y serve either
    // as a position or as a width and height.
    auto units = [&](int x, int y) { return app::TPasswordDialog::DialogUnitsToPixels(dialog.font(), x, y); };
    // The client size is 180 by 63 dialog units, converted through the same font as every child
    // widget.
    EXPECT_EQ(dialog.size(), QSize(units(180, 63).x(), units(180, 63).y()));
    EXPECT_EQ(dialog.Prompt->pos(), units(8, 8));
    EXPECT_EQ(dialog.Edit->pos(), units(8, 19));
    EXPECT_EQ(dialog.Edit->width(), units(164, 0).x());
    // OK at 38 and Cancel at 92 units across, each 50 wide, leave a 4-unit gap between them, since
    // 38 + 50 = 88.
    EXPECT_EQ(dialog.OkButton->geometry(), QRect(units(38, 41), QSize(units(50, 14).x(), units(50, 14).y())));
    EXPECT_EQ(dialog.CancelButton->pos(), units(92, 41));
    // Everything fits inside the client area.
    for (QWidget* child : {static_cast<QWidget*>(dialog.Prompt), static_cast<QWidget*>(dialog.Edit),
                           static_cast<QWidget*>(dialog.OkButton), static_cast<QWidget*>(dialog.CancelButton)})
        EXPECT_TRUE(dialog.rect().contains(child->geometry())) << child->objectName().toStdString();

    dialog.show();
    // The grab is only meaningful after the window is exposed; otherwise it could capture an
    // unpainted widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The picture is written to the directory named by ZE_BINARY_DIR.
    EXPECT_TRUE(dialog.grab().save(QString(ZE_BINARY_DIR) + "/app-password-dialog.png"));
}

TEST(QtDialogsTest, PasswordDialogAnswers) {
    app::TQtDialogs dialogs;
    // Typed text and Enter: the default button takes it.
    WhenModalShows([](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>("password");
        if (!edit) {
            ADD_FAILURE() << "no password edit";
            modal->close();
            return;
        }
        // The text includes ß to check that non-ASCII input survives into the returned UTF-16
        // string.
        QTest::keyClicks(edit, QString::fromUtf8("Geheim-ß?"));
        // Return is sent to the edit, not the button, so it is the dialog's default button that
        // accepts.
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(dialogs.PasswordDialog(u"Password for \"a.txt\"", u"Enter password: ", 255),
              std::optional<std::u16string>(u"Geheim-ß?"));

    // The edit stops at the maximum length.
    WhenModalShows([](QWidget* modal) {
        QTest::keyClicks(modal->findChild<QLineEdit*>("password"), "abcdefgh");
        QTest::mouseClick(modal->findChild<QPushButton*>("ok"), Qt::LeftButton);
    });
    // With a maximum length of 5, typing "abcdefgh" keeps only "abcde".
    EXPECT_EQ(dialogs.PasswordDialog(u"x", u"Enter password: ", 5), std::optional<std::u16string>(u"abcde"));

    // Escape and the Cancel button must both discard the typed "egal" and yield no value at all,
    // not an empty string.
    for (bool escape : {false, true}) {
        WhenModalShows([escape](QWidget* modal) {
            QTest::keyClicks(modal->findChild<QLineEdit*>("password"), "egal");
            if (escape) {
                QTest::keyClick(modal, Qt::Key_Escape);
            } else {
                QTest::mouseClick(modal->findChild<QPushButton*>("cancel"), Qt::LeftButton);
            }
        });
        EXPECT_EQ(dialogs.PasswordDialog(u"x", u"Enter password: ", 255), std::nullopt);
    }
}

}  // namespace
