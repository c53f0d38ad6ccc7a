#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>

namespace support {

// Answers every message box the application shows, from the moment it is made, with Return,
// as an operator who reads it would, and keeps each box's text: for tests that run the real
// modal boxes.
class MessageBoxAnswers {
public:
    MessageBoxAnswers() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                told_ << box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        timer_.start();
    }

    // The texts of the boxes answered so far, in order.
    const QStringList& told() const { return told_; }

private:
    QStringList told_;
    QTimer timer_;
};

} // namespace support
