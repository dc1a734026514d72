// Buffers refilled at every capture.
#pragma once

#include <QByteArray>

#include <cstddef>

namespace tarvo {

// `size` bytes of `out`'s memory when nothing else holds it and it is large enough, fresh ones
// otherwise: a buffer of megabytes refilled at every capture then costs no new pages. Its bytes
// are not kept; the caller writes them.
inline char *reusedRoom(QByteArray &out, std::size_t size)
{
    if (!out.isDetached() || std::size_t(out.capacity()) < size)
        out = QByteArray(qsizetype(size), Qt::Uninitialized);
    else
        out.resize(qsizetype(size));
    return out.data();
}

} // namespace tarvo
