#pragma once

#include "core/telemetry/ProgramState.h"
#include "ui/UserMessages.h"

#include <QObject>

namespace kavetra {

class RecordView;

// The "S" button: a BMP picture of the client area in the screenshot folder, named after the
// file opened last, handed to the converter nconvert for a PNG of 256 colours (or converted
// here when nconvert cannot be started).
class ScreenshotCommand : public QObject {
    Q_OBJECT
public:
    ScreenshotCommand(ProgramState& state, RecordView& view, QObject* parent = nullptr);

    void setMessenger(Messenger messenger) { m_messenger = std::move(messenger); }
    // Ends with a path separator.
    void setImageFolder(const QString& folder) { m_imageFolder = folder; }
    QString imageFolder() const { return m_imageFolder; }

    void take();

    // The converter program; tests name one that does not exist.
    void setConverter(const QString& program) { m_converter = program; }
    // Where the PNG of a BMP goes: the same name with .png for its last extension.
    static QString pngPathFor(const QString& bmp);
    // The converter's work done here, for when it cannot be started: the BMP becomes a PNG of
    // at most 256 colours and is deleted. False, and the BMP left, when that fails.
    static bool convertToPng(const QString& bmp);

private:
    ProgramState& m_state;
    RecordView& m_view;
    Messenger m_messenger;
    QString m_imageFolder;
    QString m_converter = QStringLiteral("nconvert");
};

} // namespace kavetra
