// The message panel's label: which file is being decrypted during a run, and afterwards what the run did, in one
// or two lines that always fit the panel.
#pragma once

#include <QLabel>

#include "app/extraction_run.h"

namespace app {

class TMessageLabel : public QLabel {
    Q_OBJECT
public:
    explicit TMessageLabel(QWidget* parent = nullptr);

    // "Entschlüssele <name> – Datei n von N, p %" on one line; a long name is shortened in its middle.
    void ShowProgress(const QString& name, int fileNo, int fileCount, int percent);
    // "Prüfe <table> – Tabelle n von N, p %" on one line, the same way.
    void ShowCheckProgress(const QString& table, int tableNo, int tableCount, int percent);

    // What the run did. Lists of names are cut with "+N weitere" so that the text keeps to two lines. A non-empty
    // verdict (one line about the extracted export, e.g. the export check's) takes the second line and leaves the
    // first to the run.
    void ShowOutcome(const TRunReport& report, const QString& verdict = QString());

    // Whether the text, wrapped at the label's width, takes no more than `lines` lines.
    bool Fits(const QString& text, int lines) const;

private:
    QString Elided(const QString& text, int width) const;
};

}  // namespace app
