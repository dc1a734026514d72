// What the web view reads from a client: the request head in pieces of any size, its query and
// headers, then WebSocket frames in pieces of any size; and the token's comparison against
// plain equality.
#include "FuzzCheck.h"
#include "web/HttpRequest.h"
#include "web/WebServer.h"
#include "web/WebSocketFrames.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

// Splits one input into a token, a request head and WebSocket bytes, and feeds the last two to
// their parsers piece by piece, as a socket would deliver them. The head's parser ends as
// complete, refused or still waiting, and each outcome has its own checks. The frames are read
// afterwards whatever became of the head, so both parsers are exercised by the same input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string token = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 40));
    const std::string headBytes = input.ConsumeRandomLengthString(20000);

    tarvo::HttpRequestParser parser;
    tarvo::HttpRequestParser::State state = tarvo::HttpRequestParser::State::NeedMore;
    std::size_t at = 0;
    std::size_t pieces = 0;
    while (at < headBytes.size() && state == tarvo::HttpRequestParser::State::NeedMore) {
        // Pieces of 1 to 700 bytes, worked out from the counters so that they use up no input and
        // repeat exactly. With a size of 1000 the first is 301 bytes and the second 520, unless
        // less is left. The 700 returns below as the allowance for the last piece.
        const std::size_t piece = std::min<std::size_t>(headBytes.size() - at, 1 + (pieces * 7919 + size) % 700);
        state = parser.feed(QByteArrayView(headBytes.data() + at, qsizetype(piece)));
        at += piece;
        ++pieces;
    }
    if (state == tarvo::HttpRequestParser::State::Complete) {
        const tarvo::HttpRequest &request = parser.request();
        FUZZ_CHECK(request.method == "GET" || request.method == "HEAD");
        FUZZ_CHECK(request.path.startsWith('/'));
        FUZZ_CHECK(request.path.size() <= tarvo::HttpRequestParser::kMaxTarget);
        FUZZ_CHECK(request.headers.size() <= tarvo::HttpRequestParser::kMaxHeaders);
        // A null value means the header is absent; apart from that only a length of 0 passes, so a
        // complete request has no body.
        const QByteArray length = request.header("content-length");
        FUZZ_CHECK(length.isNull() || length == "0");
        FUZZ_CHECK(request.header("transfer-encoding").isNull());
        const QByteArray given = request.queryValue("t");
        const QByteArray expected = QByteArray::fromStdString(token);
        // An empty expected token matches nothing, not even an empty one given.
        FUZZ_CHECK(tarvo::WebServer::tokenMatches(given, expected) == (!expected.isEmpty() && given == expected));
        request.headerHasToken("connection", "upgrade");
    } else if (state == tarvo::HttpRequestParser::State::Refused) {
        const int status = parser.status();
        FUZZ_CHECK(status == 400 || status == 405 || status == 414 || status == 431 || status == 505);
    } else {
        // Still waiting: never more than the head's bound held.
        FUZZ_CHECK(headBytes.size() <= std::size_t(tarvo::HttpRequestParser::kMaxHead) + 700);
    }

    tarvo::WebSocketFrames::Reader reader;
    tarvo::WebSocketFrames::Reader::Frame frame;
    bool refused = false;
    while (input.remaining_bytes() > 0 && !refused) {
        const std::string piece = input.ConsumeRandomLengthString(5000);
        reader.feed(QByteArrayView(piece.data(), qsizetype(piece.size())));
        // Takes out every whole frame before more is fed, which the bound on buffered bytes below
        // relies on; its 14 is the longest frame header, 2 bytes plus 8 of length and 4 of mask.
        for (;;) {
            const auto next = reader.next(frame);
            if (next == tarvo::WebSocketFrames::Reader::State::NeedMore)
                break;
            if (next == tarvo::WebSocketFrames::Reader::State::Refused) {
                // 1002 is the close code for a protocol error, 1009 the one for a message too big.
                FUZZ_CHECK(reader.closeCode() == 1002 || reader.closeCode() == 1009);
                refused = true;
                break;
            }
            FUZZ_CHECK(std::uint64_t(frame.payload.size()) <= tarvo::WebSocketFrames::Reader::kMaxPayload);
            // This bit marks control frames (close, ping, pong), which may not be fragmented and
            // carry at most 125 bytes.
            if (frame.opcode & 0x08)
                FUZZ_CHECK(frame.final && frame.payload.size() <= 125);
        }
        // Whatever waits is less than one bounded frame and the piece just fed.
        FUZZ_CHECK(refused || reader.buffered() <= qsizetype(tarvo::WebSocketFrames::Reader::kMaxPayload) + 14 + 5000);
    }
    return 0;
}
