/*
 * Gathers text for an ArchiveSink. Text that starts where the pending in-place stretch ends only
 * lengthens that view; anything else first settles the stretch, either into m_buffer (written once
 * it reaches 256 kB) or, from 64 kB, straight to the sink after the buffer's bytes. After the
 * first failed sink write nothing more is written.
 */
#include "core/archive/OutputBuffer.h"

namespace kavetra {

namespace {

constexpr size_t flushSize = 256 * 1024;

} // namespace

OutputBuffer::OutputBuffer(ArchiveSink& sink) : m_sink(sink) {
    m_buffer.reserve(flushSize + 64 * 1024);
}

void OutputBuffer::restart() {
    m_buffer.clear();
    m_pending = {};
    if (!m_failed) {
        m_failed = !m_sink.restart();
    }
}

void OutputBuffer::appendInPlace(std::string_view text) {
    // Joins only touching stretches: pending 100 bytes at p and 50 bytes at p+100 become one
    // 150-byte view at p.
    if (m_pending.data() + m_pending.size() == text.data() && !m_pending.empty()) {
        m_pending = std::string_view(m_pending.data(), m_pending.size() + text.size());
        return;
    }
    settle();
    m_pending = text;
}

void OutputBuffer::flushIfFull() {
    if (m_buffer.size() >= flushSize) {
        write(m_buffer);
        m_buffer.clear();
    }
}

void OutputBuffer::settle() {
    if (m_pending.empty()) {
        return;
    }
    if (m_pending.size() >= flushSize / 4) {
        write(m_buffer);
        m_buffer.clear();
        write(m_pending);
    } else {
        m_buffer.append(m_pending);
        flushIfFull();
    }
    m_pending = {};
}

bool OutputBuffer::flush() {
    settle();
    write(m_buffer);
    m_buffer.clear();
    return !m_failed;
}

void OutputBuffer::write(std::string_view bytes) {
    if (!m_failed && !bytes.empty()) {
        m_failed = !m_sink.write(bytes);
    }
}

} // namespace kavetra
