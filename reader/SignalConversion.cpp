// Signals: kind, place on their track and its node, the native state, the game's state texts as
// shown and the image's path. Each distinct text is decoded once per conversion.
#include "RecordComparison.h"
#include "TableConversion.h"

namespace tarvo::conversion {

void convertSignals(Context &context, LiveSnapshot &out)
{
    const Snapshot &snapshot = context.snapshot;
    const Snapshot *before = context.before;
    const std::size_t count = snapshot.signalRecords.size();
    context.signalSlots.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t slot = context.trackSlot(snapshot.signalRecords[i].track);
        context.signalSlots[i] = slot;
        if (slot != npos)
            ++context.signalsOnSlot[slot];
    }

    const LiveSnapshot *previous = before ? context.previous : nullptr;
    // Tables the capture found unchanged are the previous ones: their records need no comparing.
    const bool recordsShared = previous && before->signalRecords.sharesRecordsWith(snapshot.signalRecords);
    const bool statesShared = previous && before->signalStates.sharesRecordsWith(snapshot.signalStates);
    const bool texturesShared = previous && before->signalTextures.sharesRecordsWith(snapshot.signalTextures);
    LiveHeader &header = out.header;
    if (recordsShared && statesShared && texturesShared && context.geometryUnchanged) {
        out.signalTable = previous->signalTable;
        header.baliseCount = previous->header.baliseCount;
        header.signalStateCount = previous->header.signalStateCount;
        header.signalTextureCount = previous->header.signalTextureCount;
        return;
    }

    const std::vector<LiveSignal> *was = previous ? previous->signalTable.get() : nullptr;
    const std::size_t previousCount = was ? std::min(before->signalRecords.size(), was->size()) : 0;
    // When every entry comes out as before, the previous table itself is the table.
    bool asBefore = was && count == was->size() && context.geometryUnchanged;
    TextCache texts;
    std::vector<LiveSignal> table;
    table.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ::SignalRecord &record = snapshot.signalRecords[i];
        if (record.kind == korvel::SignalBalise)
            ++header.baliseCount;
        const SignalStateRecord *state = snapshot.signalStates.find(record.id);
        const bool stateAvailable = state && (state->flags & korvel::SignalStateHasNativeState);
        if (stateAvailable)
            ++header.signalStateCount;
        const TextureEntry *texture = snapshot.signalTextures.find(record.id);
        const bool hasPath = texture && (texture->flags & korvel::SignalTextureHasPath)
            && !snapshot.signalTextures.path(*texture).empty();
        if (hasPath)
            ++header.signalTextureCount;

        const bool unchanged =
            i < previousCount
            && (recordsShared || sameRecord(before->signalRecords[i], record))
            && (statesShared
                || sameState(state, previousRecord(before->signalStates, snapshot.signalStates, state, record.id)))
            && (texturesShared
                || sameTexture(snapshot.signalTextures, texture, before->signalTextures,
                               previousRecord(before->signalTextures, snapshot.signalTextures, texture, record.id)));
        if (unchanged) {
            table.push_back((*was)[i]);
            if (!context.geometryUnchanged)
                table.back().node = context.nodeOf(record.track);
            continue;
        }
        asBefore = false;
        LiveSignal signal;
        signal.id = record.id;
        signal.track = record.track;
        signal.node = context.nodeOf(record.track);
        signal.kind = record.kind;
        signal.fraction = record.fraction;
        signal.direction = int(record.direction);
        signal.stateAvailable = stateAvailable;
        signal.nativeState = stateAvailable ? state->nativeState : 0;
        if (state && (state->flags & korvel::SignalStateHasTexts))
            signal.specificState =
                texts.get(korvel::recordText(state->stateText), korvel::recordText(state->stateDetail), true);
        if (hasPath)
            signal.texturePath = texts.get(snapshot.signalTextures.path(*texture));
        table.push_back(std::move(signal));
    }
    if (asBefore)
        out.signalTable = previous->signalTable;
    else
        out.signalTable = std::make_shared<const std::vector<LiveSignal>>(std::move(table));
}

} // namespace tarvo::conversion
