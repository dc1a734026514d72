// The WebSocket framing of the server's side (RFC 6455): the handshake's accept key, the frames it
// sends (never masked, never fragmented) and a bounded reader of what a client sends. The server
// reads only control frames from a client; data frames are read and dropped within the same bound.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace tarvo::WebSocketFrames {

enum Opcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
QByteArray acceptKey(QByteArrayView clientKey);
// A client key is 16 bytes in base64.
bool validClientKey(QByteArrayView clientKey);

// One whole frame of `opcode` carrying `payload`.
QByteArray frame(Opcode opcode, QByteArrayView payload);
// A close frame with its status code.
QByteArray closeFrame(std::uint16_t code);

// Reads the frames of one client as bytes arrive.
class Reader
{
public:
    // A client may send nothing larger: a control frame carries 125 bytes at most.
    static constexpr std::uint64_t kMaxPayload = 4096;

    struct Frame {
        Opcode opcode = Continuation;
        bool final = true;
        QByteArray payload; // unmasked
    };
    enum class State { NeedMore, FrameReady, Refused };

    // Adds bytes; call next() until it returns NeedMore.
    void feed(QByteArrayView bytes);
    // The next whole frame into `out`, or Refused (with the close code in `closeCode()`) at the
    // first fault: an unmasked frame, reserved bits, an unknown opcode, a fragmented or long
    // control frame, a payload over the bound.
    State next(Frame &out);
    std::uint16_t closeCode() const { return code; }
    qsizetype buffered() const { return buffer.size(); }

private:
    State refuse(std::uint16_t closeCode);

    QByteArray buffer;
    std::uint16_t code = 0;
    bool refused = false;
};

} // namespace tarvo::WebSocketFrames
