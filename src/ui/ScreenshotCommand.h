#pragma once

#include "model/ProgramState.h"
#include "ui/UserMessages.h"

#include <QObject>

namespace kavetra {

class RecordView;

// The "S" button: a BMP picture of the client area in the screenshot folder, named after the
// file opened last, handed to the converter nconvert for a PNG of 256 colours.
class ScreenshotCommand : public QObject {
    Q_OBJECT
public:
    ScreenshotCommand(ProgramState& state, RecordView& view, QObject* parent = nullptr);

    void setMessenger(Messenger messenger) { m_messenger = std::move(messenger); }
    // Ends with a path separator.
    void setImageFolder(const QString& folder) { m_imageFolder = folder; }
    QString imageFolder() const { return m_imageFolder; }

    void take();

private:
    ProgramState& m_state;
    RecordView& m_view;
    Messenger m_messenger;
    QString m_imageFolder;
};

} // namespace kavetra
