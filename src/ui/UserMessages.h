#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace kavetra {

inline const QString programTitle = QStringLiteral("KAVETRA Telemetry Decoder");

// Shows a message with an OK button. The window's commands take it as a setting, so that
// tests can collect the messages instead of waiting for a click.
using Messenger =
    std::function<void(QMessageBox::Icon icon, const QString& title, const QString& text)>;

Messenger messageBoxes(QWidget* parent);

} // namespace kavetra
