#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

namespace kavetra {

// Turns Unix signals into a Qt signal on the event loop: the handler only writes the signal's
// number into a pipe (all a handler may safely do), and a notifier on the pipe's other end
// reads it in the loop; the handler keeps errno as it found it. One per process: the station's
// and kavetra-replay's.
class SignalPipe : public QObject {
    Q_OBJECT
public:
    // Catches `signalNumbers` from now on. False when the pipe could not be made (errno says why).
    explicit SignalPipe(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~SignalPipe() override;
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    bool isValid() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace kavetra
