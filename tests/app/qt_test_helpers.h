// Helpers for tests of Qt widgets: readable strings in failure messages, strings from paths and UTF-8, and answers
// to modal dialogs.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace testsupport {

inline QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }
inline QString U(const char* text) { return QString::fromUtf8(text); }

// Runs `answer` on the modal dialog as soon as one is shown; `answer` must close it.
inline void WhenModalShows(std::function<void(QWidget*)> answer) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

}  // namespace testsupport
