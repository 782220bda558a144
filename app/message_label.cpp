/*
 * Fits the panel's text to its width and height. For progress, the message is measured with an
 * empty name, and the name is shortened in its middle to the width that is left. For the outcome,
 * OutcomeMessage is asked for texts with fewer and fewer listed names until Fits accepts one. Fits
 * wraps both the text and a sample of N one-letter lines at the label's width and compares their
 * heights.
 */
#include "app/message_label.h"

#include <algorithm>

#include <QFontMetrics>

#include "app/run_message.h"

namespace app {

TMessageLabel::TMessageLabel(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    // Word wrap lets the outcome take two lines; Fits measures with the same wrap flag so that its
    // answer matches what is shown.
    setWordWrap(true);
    // Plain text shows names as they are, even when they contain characters Qt would read as
    // markup.
    setTextFormat(Qt::PlainText);
}

QString TMessageLabel::Elided(const QString& text, int width) const {
    return QFontMetrics(font()).elidedText(text, Qt::ElideMiddle, width);
}

bool TMessageLabel::Fits(const QString& text, int lines) const {
    const QFontMetrics metrics(font());
    const int width = contentsRect().width();
    const int flags = Qt::TextWordWrap | alignment();
    auto wrapped = [&](const QString& sample) {
        // The 1 << 20 height leaves the height unbounded, so only the width decides where lines
        // break.
        return metrics.boundingRect(QRect(0, 0, width, 1 << 20), flags, sample);
    };
    // The height allowed is that of `lines` wrapped single-letter lines; with lines = 2 the sample
    // is "X\nX".
    const int linesHeight = wrapped(QString("X\n").repeated(lines - 1) + "X").height();
    const QRect needed = wrapped(text);
    // The width is checked too, because one unbreakable word wider than the label would stick out
    // without adding height.
    return needed.width() <= width && needed.height() <= linesHeight;
}

void TMessageLabel::ShowProgress(const QString& name, int fileNo, int fileCount, int percent) {
    // The width of the message without a name is the room the fixed parts take. For example, with
    // a 400 px label and rest = 250, the name gets 142 px. When rest is larger than the label, the
    // name gets no room at all.
    const int rest = QFontMetrics(font()).horizontalAdvance(ProgressMessage(QString(), fileNo, fileCount, percent));
    // A little slack keeps the line clear of the panel's edges.
    const int nameWidth = std::max(0, contentsRect().width() - rest - 8);
    setText(ProgressMessage(Elided(name, nameWidth), fileNo, fileCount, percent));
}

void TMessageLabel::ShowCheckProgress(const QString& table, int tableNo, int tableCount, int percent) {
    const int rest =
        QFontMetrics(font()).horizontalAdvance(CheckProgressMessage(QString(), tableNo, tableCount, percent));
    const int nameWidth = std::max(0, contentsRect().width() - rest - 8);
    setText(CheckProgressMessage(Elided(table, nameWidth), tableNo, tableCount, percent));
}

void TMessageLabel::ShowOutcome(const TRunReport& report, const QString& verdict) {
    // No single name may take more than half a line.
    TRunReport shortened = report;
    for (auto* names : {&shortened.Skipped, &shortened.Failed})
        for (std::u16string& name : *names)
            name = Elided(QString::fromStdU16String(name), contentsRect().width() / 2).toStdU16String();

    // A verdict takes one of the two lines.
    const int lines = verdict.isEmpty() ? 2 : 1;
    QString outcome;
    // Two lines never hold more than a few dozen names, so long lists are not tried name by name from their end.
    constexpr int kMostNamesThatFit = 64;
    // The loop counts down from the most names to none and keeps the first text that fits. If none
    // fits, the text with zero names is the one left in outcome.
    for (int shown = std::min(NameCount(shortened), kMostNamesThatFit); shown >= 0; --shown) {
        outcome = OutcomeMessage(shortened, shown);
        if (Fits(outcome, lines)) break;
    }
    if (verdict.isEmpty()) {
        setText(outcome);
        return;
    }
    // The verdict is cut to one line's width, so it stays on its own line.
    setText(outcome + "\n" + Elided(verdict, contentsRect().width()));
}

}  // namespace app
