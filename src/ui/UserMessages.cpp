/*
 * Builds a messenger that shows each message as a modal box with an OK button over `parent`, and
 * returns after the click.
 */
#include "ui/UserMessages.h"

namespace kavetra {

Messenger messageBoxes(QWidget* parent) {
    return [parent](QMessageBox::Icon icon, const QString& title, const QString& text) {
        QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
        box.exec();
    };
}

} // namespace kavetra
