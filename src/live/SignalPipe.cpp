#include "live/SignalPipe.h"

#include "core/io/ReadWrite.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kavetra {

namespace {

// Raw descriptors, not FileDescriptor: the signal handler writes into the pipe, so it must stay
// open (and plain data) until the process ends, whatever object goes first.
int pipeEnds[2] = {-1, -1};

extern "C" void writeSignalNumber(int signalNumber) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds enough to wake the loop.
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent) {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalPipe::readPipe);
    for (const int signalNumber : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = writeSignalNumber;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls carry on, so that no read or write of ours fails for it.
        action.sa_flags = SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

SignalPipe::~SignalPipe() {
    if (m_notifier == nullptr) {
        return;
    }
    m_notifier->setEnabled(false);
    // The handlers stay: a late signal still finds an open pipe until the process ends.
}

void SignalPipe::readPipe() {
    char bytes[64];
    for (;;) {
        // Non-blocking: EAGAIN once the pipe is empty.
        const IoResult got = readSome(pipeEnds[0], bytes, sizeof bytes);
        if (!got.ok() || got.bytes == 0) {
            return;
        }
        for (size_t i = 0; i < got.bytes; ++i) {
            emit received(static_cast<unsigned char>(bytes[i]));
        }
    }
}

} // namespace kavetra
