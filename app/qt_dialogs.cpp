/*
 * Shows the engine's dialogs as Qt dialogs. MessageDlg builds a QMessageBox with MakeMessageBox,
 * which tags each requested button with the engine's modal result in a dynamic property. It runs
 * the box modally and reads the result back with ModalResultOf. PasswordDialog runs a
 * TPasswordDialog, laid out in dialog units of its font, and returns the typed text, or nothing
 * when cancelled. Both hold a TArrowCursor while the dialog is open, so a busy override cursor
 * becomes an arrow and comes back afterwards.
 */
#include "app/qt_dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>

#include "app/window_placement.h"
#include "engine/name_forms.h"

namespace app {

namespace {

// The property name is shared by MakeMessageBox, which sets it, and ModalResultOf, which reads it.
const char* const kModalResult = "modalResult";

// While an engine dialog waits for an answer, the pointer is an arrow even if the window shows a busy cursor.
class TArrowCursor {
public:
    // An arrow is pushed only when some override cursor is active. The destructor then pops
    // exactly that one, leaving the caller's cursor stack as it was. Copying is deleted so that
    // the pop cannot happen twice.
    TArrowCursor() : FActive(QApplication::overrideCursor() != nullptr) {
        if (FActive) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~TArrowCursor() {
        if (FActive) QApplication::restoreOverrideCursor();
    }
    TArrowCursor(const TArrowCursor&) = delete;
    TArrowCursor& operator=(const TArrowCursor&) = delete;

private:
    bool FActive;
};

bool Has(const rtl::TMsgDlgButtons& buttons, rtl::TMsgDlgBtn button) {
    return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

// The captions belong to the dialogs, not to the engine's texts, and speak the window's language.
QString CaptionOf(rtl::TMsgDlgType kind) {
    switch (kind) {
        case rtl::TMsgDlgType::mtWarning: return "Warnung";
        case rtl::TMsgDlgType::mtError: return "Fehler";
        case rtl::TMsgDlgType::mtInformation: return "Information";
        case rtl::TMsgDlgType::mtConfirmation: return QString::fromUtf8("Bestätigen");
        case rtl::TMsgDlgType::mtCustom: break;
    }
    // mtCustom, and any value outside the cases, falls back to the application's name.
    return QCoreApplication::applicationName();
}

QMessageBox::Icon IconOf(rtl::TMsgDlgType kind) {
    switch (kind) {
        case rtl::TMsgDlgType::mtWarning: return QMessageBox::Warning;
        case rtl::TMsgDlgType::mtError: return QMessageBox::Critical;
        case rtl::TMsgDlgType::mtInformation: return QMessageBox::Information;
        case rtl::TMsgDlgType::mtConfirmation: return QMessageBox::Question;
        case rtl::TMsgDlgType::mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

// One row per engine button. The order of kButtons is the order in which the buttons are added to
// the box.
struct TButtonMapping {
    rtl::TMsgDlgBtn button;
    QMessageBox::StandardButton standard;  // NoButton: a button with its own caption
    int modalResult;
};

// mbAll has no Qt standard button, so it is added with its own caption "Alle" and the YesRole.
const TButtonMapping kButtons[] = {
    {rtl::TMsgDlgBtn::mbYes, QMessageBox::Yes, rtl::mrYes},
    {rtl::TMsgDlgBtn::mbNo, QMessageBox::No, rtl::mrNo},
    {rtl::TMsgDlgBtn::mbOK, QMessageBox::Ok, rtl::mrOk},
    {rtl::TMsgDlgBtn::mbCancel, QMessageBox::Cancel, rtl::mrCancel},
    {rtl::TMsgDlgBtn::mbAbort, QMessageBox::Abort, rtl::mrAbort},
    {rtl::TMsgDlgBtn::mbRetry, QMessageBox::Retry, rtl::mrRetry},
    {rtl::TMsgDlgBtn::mbIgnore, QMessageBox::Ignore, rtl::mrIgnore},
    {rtl::TMsgDlgBtn::mbAll, QMessageBox::NoButton, rtl::mrAll},
    {rtl::TMsgDlgBtn::mbNoToAll, QMessageBox::NoToAll, rtl::mrNoToAll},
    {rtl::TMsgDlgBtn::mbYesToAll, QMessageBox::YesToAll, rtl::mrYesToAll},
};

// Masks typed characters with "*" whatever the style would show.
class TStarMaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // For the password-character hint the style returns '*'; every other hint goes to the base
        // style.
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

QPoint TPasswordDialog::DialogUnitsToPixels(const QFont& font, int x, int y) {
    // The average width of the 52 letters and the line height of the font make 4 and 8 units.
    static const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const QFontMetrics metrics(font);
    // The advance of the 52 letters divided by 26 is twice the average width; adding 1 and halving
    // rounds it. For example, an advance of 364 gives 14, then (14 + 1) / 2 = 7 px.
    const int averageWidth = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    const int height = metrics.height();
    // A horizontal unit is a quarter of the average width and a vertical unit an eighth of the
    // line height, both rounded. For example, 180 units at 7 px give (1260 + 2) / 4 = 315 px, and
    // 63 units at 16 px give (1008 + 4) / 8 = 126 px.
    return {(x * averageWidth + 2) / 4, (y * height + 4) / 8};
}

TPasswordDialog::TPasswordDialog(const QString& caption, const QString& prompt, int maxLength, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(caption);
    setModal(true);
    auto units = [this](int x, int y) { return DialogUnitsToPixels(font(), x, y); };
    const QPoint client = units(180, 63);
    // The client size is fixed from the units, so the dialog cannot be resized and the absolute
    // positions below stay valid.
    setFixedSize(client.x(), client.y());

    Prompt = new QLabel(prompt, this);
    Prompt->setObjectName("prompt");
    Prompt->move(units(8, 8));
    // adjustSize makes the label as large as its prompt text.
    Prompt->adjustSize();

    Edit = new QLineEdit(this);
    Edit->setObjectName("password");
    Edit->setEchoMode(QLineEdit::Password);
    // Created after the edit, so that the dialog deletes it after the edit too.
    auto* maskStyle = new TStarMaskStyle;
    maskStyle->setParent(this);
    Edit->setStyle(maskStyle);
    Edit->setMaxLength(maxLength);
    const QPoint editAt = units(8, 19);
    // The edit is 164 units wide; its height comes from its own size hint.
    Edit->setGeometry(editAt.x(), editAt.y(), units(164, 0).x(), Edit->sizeHint().height());

    const QPoint buttonSize = units(50, 14);
    OkButton = new QPushButton("OK", this);
    OkButton->setObjectName("ok");
    OkButton->setGeometry(QRect(units(38, 41), QSize(buttonSize.x(), buttonSize.y())));
    // As the default button, OK is pressed by Enter.
    OkButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("cancel");
    CancelButton->setGeometry(QRect(units(92, 41), QSize(buttonSize.x(), buttonSize.y())));
    // accept and reject make exec return Accepted or Rejected, which PasswordDialog checks.
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    Edit->setFocus();
    CentreOnScreen(this);
}

std::unique_ptr<QMessageBox> MakeMessageBox(const std::u16string& text, rtl::TMsgDlgType kind,
                                            const rtl::TMsgDlgButtons& buttons, QWidget* parent) {
    // The engine's paths carry "\" separators; they are shown with this system's.
    auto box = std::make_unique<QMessageBox>(IconOf(kind), CaptionOf(kind),
                                             QString::fromStdU16String(zipengine::SlashName(text)),
                                             QMessageBox::NoButton, parent);
    // Only the requested buttons are added, and each carries its engine result.
    for (const TButtonMapping& mapping : kButtons) {
        if (!Has(buttons, mapping.button)) continue;
        QPushButton* button = mapping.standard == QMessageBox::NoButton ? box->addButton("Alle", QMessageBox::YesRole)
                                                                        : box->addButton(mapping.standard);
        button->setProperty(kModalResult, mapping.modalResult);
    }
    // Default: OK, else Yes, else Retry. Escape: Cancel, else No, else OK.
    auto find = [&box](QMessageBox::StandardButton standard) { return box->button(standard); };
    for (auto standard : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::Retry}) {
        if (QAbstractButton* button = find(standard)) {
            // button() returns a QAbstractButton; setDefaultButton takes a QPushButton, hence the
            // cast.
            box->setDefaultButton(qobject_cast<QPushButton*>(button));
            break;
        }
    }
    for (auto standard : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
        if (QAbstractButton* button = find(standard)) {
            box->setEscapeButton(button);
            break;
        }
    }
    return box;
}

int ModalResultOf(const QMessageBox& box) {
    const QAbstractButton* clicked = box.clickedButton();
    // When no button closed the box, clickedButton is null and the result is mrCancel.
    if (!clicked) return rtl::mrCancel;
    const QVariant result = clicked->property(kModalResult);
    // A button without the property, which MakeMessageBox never adds, also counts as mrCancel.
    return result.isValid() ? result.toInt() : rtl::mrCancel;
}

int TQtDialogs::MessageDlg(const std::u16string& text, rtl::TMsgDlgType kind, const rtl::TMsgDlgButtons& buttons) {
    TArrowCursor arrow;
    // The active window becomes the owner, so the box stays in front of it; with no active window
    // the box is a top-level window.
    auto box = MakeMessageBox(text, kind, buttons, QApplication::activeWindow());
    // exec blocks in a nested event loop until a button closes the box.
    box->exec();
    return ModalResultOf(*box);
}

std::optional<std::u16string> TQtDialogs::PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                                         int maxLength) {
    TArrowCursor arrow;
    // Owned by the active window so that it stays in front of it; placed in the centre of the screen all the same.
    TPasswordDialog dialog(QString::fromStdU16String(caption), QString::fromStdU16String(prompt), maxLength,
                           QApplication::activeWindow());
    // Cancel, Escape and the close button all reject and give nullopt. An accepted empty edit
    // gives an empty string, which is not the same as cancelling.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Edit->text().toStdU16String();
}

}  // namespace app
