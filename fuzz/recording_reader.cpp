// A recording file as a user may hand it over: cut, damaged, of another version or not one at all.
#include "FuzzCheck.h"
#include "history/FrameDecoder.h"
#include "history/PastMapBuilder.h"
#include "history/RecordingReader.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

using tarvo::ViewRequest;

namespace {

// Tables of real networks decode to tens of megabytes; a fuzz input that claims more is only a
// way to ask for memory, which the reader allows up to its own limit.
constexpr std::uint64_t kLargestDecodedTable = std::uint64_t(64) << 20;

bool modest(const tarvo::HistoryFrame &frame)
{
    for (const tarvo::TableVersionPtr &version : frame.tables) {
        for (const tarvo::TableVersion *v = version.get(); v; v = v->base.get()) {
            if (v->size > kLargestDecodedTable || v->payloadSize > kLargestDecodedTable)
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const tarvo::RecordingContents contents = tarvo::readRecording(buffer);

    // Either every byte was sound and made moments, or the reader says what was wrong.
    FUZZ_CHECK(!contents.problem.isEmpty() || !contents.frames.empty());
    FUZZ_CHECK(contents.isRecording || contents.frames.empty());

    tarvo::FrameDecoder decoder;
    ViewRequest view;
    view.scope = tarvo::LiveData::Scope::AllTracks;
    std::uint64_t previous = 0;
    for (const tarvo::HistoryFramePtr &frame : contents.frames) {
        FUZZ_CHECK(frame->sequence > previous);
        previous = frame->sequence;
        for (std::size_t i = 0; i < tarvo::kHistoryTableCount; ++i)
            FUZZ_CHECK(i == std::size_t(tarvo::HistoryTable::Waits) ? !frame->tables[i] || frame->tables[i]->table == tarvo::HistoryTable::Waits
                                                                   : frame->tables[i] && std::size_t(frame->tables[i]->table) == i);
        if (!modest(*frame))
            continue;
        // A moment decodes to a live snapshot whose counts are its tables', or to nothing, never to
        // a crash.
        const tarvo::LiveSnapshotPtr moment = tarvo::PastMapBuilder::build(*frame, view, decoder);
        FUZZ_CHECK(!moment
                   || (moment->header.live && std::size_t(moment->header.trainCount) == moment->trains->size()
                       && std::size_t(moment->header.signalCount) == moment->signalTable->size()));
    }
    return 0;
}
