/*
 * Builds the server's handshake answer and outgoing frames, and cuts a client's byte stream back
 * into frames. Reader gathers bytes in feed() and next() takes one frame at a time off the front,
 * leaving a partial one in place for later. A refusal is final: the buffer is dropped and further
 * bytes are ignored.
 */
#include "WebSocketFrames.h"

#include <QCryptographicHash>

namespace tarvo::WebSocketFrames {

QByteArray acceptKey(QByteArrayView clientKey)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The key is hashed as the text received, not decoded, with the protocol's fixed GUID after
    // it.
    hash.addData(clientKey);
    hash.addData(QByteArrayView("258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
    return hash.result().toBase64();
}

bool validClientKey(QByteArrayView clientKey)
{
    if (clientKey.size() != 24)
        return false;
    // Stray characters fail here instead of being skipped. The size is checked too, since 24
    // characters can also hold 17 or 18 bytes.
    const auto decoded = QByteArray::fromBase64Encoding(clientKey.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 16;
}

QByteArray frame(Opcode opcode, QByteArrayView payload)
{
    QByteArray out;
    const std::uint64_t size = std::uint64_t(payload.size());
    out.reserve(qsizetype(size) + 10);
    out.append(char(0x80 | opcode));
    // The shortest length form is used, high byte first: 125 fits in one byte, 300 becomes 126,
    // 0x01, 0x2c, and 70000 becomes 127 and eight bytes.
    if (size < 126) {
        out.append(char(size));
    } else if (size <= 0xffff) {
        out.append(char(126));
        out.append(char(size >> 8));
        out.append(char(size & 0xff));
    } else {
        out.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((size >> shift) & 0xff));
    }
    out.append(payload);
    return out;
}

QByteArray closeFrame(std::uint16_t code)
{
    const char payload[2] = {char(code >> 8), char(code & 0xff)};
    return frame(Close, QByteArrayView(payload, 2));
}

void Reader::feed(QByteArrayView bytes)
{
    if (!refused)
        buffer.append(bytes);
}

Reader::State Reader::refuse(std::uint16_t closeCode)
{
    refused = true;
    code = closeCode;
    buffer.clear();
    return State::Refused;
}

Reader::State Reader::next(Frame &out)
{
    if (refused)
        return State::Refused;
    if (buffer.size() < 2)
        return State::NeedMore;
    const auto byte = [this](qsizetype i) { return std::uint8_t(buffer[i]); };
    const bool final = byte(0) & 0x80;
    if (byte(0) & 0x70)
        return refuse(1002); // no extension was agreed
    const std::uint8_t opcode = byte(0) & 0x0f;
    const bool control = opcode & 0x08;
    if (opcode != Continuation && opcode != Text && opcode != Binary && opcode != Close && opcode != Ping
        && opcode != Pong)
        return refuse(1002);
    if (!(byte(1) & 0x80))
        return refuse(1002); // a client masks every frame
    std::uint64_t length = byte(1) & 0x7f;
    qsizetype header = 2;
    if (length == 126) {
        if (buffer.size() < 4)
            return State::NeedMore;
        length = (std::uint64_t(byte(2)) << 8) | byte(3);
        header = 4;
    } else if (length == 127) {
        if (buffer.size() < 10)
            return State::NeedMore;
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | byte(2 + i);
        header = 10;
    }
    // Judged from the header alone, so a bad or oversized frame is refused before its payload
    // arrives.
    if (control && (!final || length > 125))
        return refuse(1002);
    if (length > kMaxPayload)
        return refuse(1009);
    header += 4; // the mask
    if (std::uint64_t(buffer.size()) < std::uint64_t(header) + length)
        return State::NeedMore;
    const char *mask = buffer.constData() + header - 4;
    // `out` is touched only once the frame is whole. Fragments are not joined; the caller sees
    // `final`.
    out.opcode = Opcode(opcode);
    out.final = final;
    out.payload = buffer.mid(header, qsizetype(length));
    // The mask points into the buffer, so unmasking has to come before the remove() below.
    for (qsizetype i = 0; i < out.payload.size(); ++i)
        out.payload[i] = char(out.payload[i] ^ mask[i % 4]);
    buffer.remove(0, header + qsizetype(length));
    return State::FrameReady;
}

} // namespace tarvo::WebSocketFrames
