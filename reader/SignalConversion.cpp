// Signals: kind, place on their track and its node, the native state, the game's state texts as
// shown and the image's path. Each distinct text is decoded once per conversion.
#include "RecordComparison.h"
#include "TableConversion.h"

namespace tarvo::conversion {

namespace {

// The ids whose state or image differs between two captures whose state and image tables list
// the same ids at the same positions (the game keeps their order); false when they do not.
bool changedIdsInPlace(const Snapshot &before, const Snapshot &now, std::vector<std::uint64_t> &changed)
{
    const auto &statesBefore = before.signalStates;
    const auto &states = now.signalStates;
    const auto &texturesBefore = before.signalTextures;
    const auto &textures = now.signalTextures;
    // With a repeated id, find() gives only the first record, so comparing by position would not
    // tell which record a signal really uses. Such tables are left to the full loop in
    // convertSignals.
    if (states.size() != statesBefore.size() || textures.size() != texturesBefore.size() || states.hasDuplicateIds()
        || textures.hasDuplicateIds() || statesBefore.hasDuplicateIds() || texturesBefore.hasDuplicateIds())
        return false;
    if (!states.sharesRecordsWith(statesBefore)) {
        for (std::size_t i = 0; i < states.size(); ++i) {
            // One id out of place ends the walk with false. `changed` may then already hold some
            // ids, so its content counts only when the result is true.
            if (states[i].id != statesBefore[i].id)
                return false;
            // Records whose bytes differ only where the conversion does not read are not listed. A
            // table can therefore be a new filling and still add nothing to `changed`.
            if (!sameState(&states[i], &statesBefore[i]))
                changed.push_back(states[i].id);
        }
    }
    if (!textures.sharesRecordsWith(texturesBefore)) {
        for (std::size_t i = 0; i < textures.size(); ++i) {
            if (textures[i].id != texturesBefore[i].id)
                return false;
            // Each entry is given with its own table because the path is looked up through that
            // table; the two paths are then compared as text.
            if (!sameTexture(textures, &textures[i], texturesBefore, &texturesBefore[i]))
                changed.push_back(textures[i].id);
        }
    }
    return true;
}

} // namespace

// Tries the cheapest result first: the previous table as it is, then a copy of it with the changed
// signals made again, then a loop over every record that still reuses single entries. The header
// counts are carried over in the first two cases and counted from the records in the last.
void convertSignals(Context &context, LiveSnapshot &out, Kept &kept, const Kept *previousKept)
{
    const Snapshot &snapshot = context.snapshot;
    const Snapshot *before = context.before;
    const std::size_t count = snapshot.signalRecords.size();
    // A slot depends only on a signal's track and on the track table, so both tables must be the
    // same as before. The size checks come first, as they are cheap and make sure the kept arrays
    // fit this snapshot.
    if (before && previousKept && previousKept->signalSlots.size() == count
        && previousKept->signalsOnSlot.size() == snapshot.tracks.size()
        && sameRecords(before->signalRecords, snapshot.signalRecords) && sameRecords(before->tracks, snapshot.tracks)) {
        context.signalSlots = previousKept->signalSlots;
        context.signalsOnSlot = previousKept->signalsOnSlot;
    } else {
        context.signalSlots.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t slot = context.trackSlot(snapshot.signalRecords[i].track);
            context.signalSlots[i] = slot;
            // A signal whose track has no slot keeps npos in signalSlots and is counted nowhere.
            // The loop only increments signalsOnSlot, so it needs an entry for each slot before
            // this call.
            if (slot != npos)
                ++context.signalsOnSlot[slot];
        }
    }
    // Stored before any of the returns below, so the next conversion finds the slots whichever way
    // the signal table is made.
    kept.signalSlots = context.signalSlots;
    kept.signalsOnSlot = context.signalsOnSlot;

    // Null whenever `before` is null, so a test of `previous` also covers each use of `before`
    // that follows it.
    const LiveSnapshot *previous = before ? context.previous : nullptr;
    // Tables the capture found unchanged are the previous ones: their records need no comparing.
    const bool recordsShared = previous && before->signalRecords.sharesRecordsWith(snapshot.signalRecords);
    const bool statesShared = previous && before->signalStates.sharesRecordsWith(snapshot.signalStates);
    const bool texturesShared = previous && before->signalTextures.sharesRecordsWith(snapshot.signalTextures);
    LiveHeader &header = out.header;
    // The geometry counts too, because each entry holds the node of its track: equal records alone
    // do not make equal entries.
    if (recordsShared && statesShared && texturesShared && context.geometryUnchanged) {
        out.signalTable = previous->signalTable;
        header.baliseCount = previous->header.baliseCount;
        header.signalStateCount = previous->header.signalStateCount;
        header.signalTextureCount = previous->header.signalTextureCount;
        return;
    }

    // Signals in place and only some states or images changed (the usual capture): the previous
    // table with those signals made again, the counts moved by what they changed.
    std::vector<std::uint64_t> changedIds;
    // Entries are found below by the position of their record, hence the demand for unique signal
    // ids and a previous table of exactly `count` entries. The comparisons that walk whole tables
    // come last and are skipped when a cheap test fails.
    if (previous && context.geometryUnchanged && !snapshot.signalRecords.hasDuplicateIds()
        && previous->signalTable->size() == count
        && (recordsShared || sameRecords(before->signalRecords, snapshot.signalRecords))
        && changedIdsInPlace(*before, snapshot, changedIds)) {
        header.baliseCount = previous->header.baliseCount;
        header.signalStateCount = previous->header.signalStateCount;
        header.signalTextureCount = previous->header.signalTextureCount;
        if (changedIds.empty()) {
            out.signalTable = previous->signalTable;
            return;
        }
        // A copy, because the previous snapshot still holds its table and must not see the
        // changes.
        auto table = std::make_shared<std::vector<LiveSignal>>(*previous->signalTable);
        TextCache texts;
        for (const std::uint64_t id : changedIds) {
            const ::SignalRecord *record = snapshot.signalRecords.find(id);
            if (!record)
                continue; // a state or image of no signal
            LiveSignal &signal = (*table)[std::size_t(record - snapshot.signalRecords.data())];
            if (signal.id != id)
                continue;
            // Takes out what the old entry added to the counts; the new values are added at the
            // end of the step. With 10 states and this signal losing its own, the count goes 10 -
            // 1 + 0 = 9. An id listed twice, for its state and its image, does no harm: the second
            // round takes out what the first one added.
            header.signalStateCount -= signal.stateAvailable;
            header.signalTextureCount -= !signal.texturePath.isEmpty();
            const SignalStateRecord *state = snapshot.signalStates.find(id);
            signal.stateAvailable = state && (state->flags & korvel::SignalStateHasNativeState);
            signal.nativeState = signal.stateAvailable ? state->nativeState : 0;
            signal.specificState = state && (state->flags & korvel::SignalStateHasTexts)
                ? texts.get(korvel::recordText(state->stateText), korvel::recordText(state->stateDetail), true)
                : QString();
            const TextureEntry *texture = snapshot.signalTextures.find(id);
            // A flagged but empty path counts as no image, which agrees with the isEmpty() test
            // used for the subtraction above.
            const bool hasPath = texture && (texture->flags & korvel::SignalTextureHasPath)
                && !snapshot.signalTextures.path(*texture).empty();
            signal.texturePath = hasPath ? texts.get(snapshot.signalTextures.path(*texture)) : QString();
            header.signalStateCount += signal.stateAvailable;
            header.signalTextureCount += hasPath;
        }
        out.signalTable = std::move(table);
        return;
    }

    const std::vector<LiveSignal> *was = previous ? previous->signalTable.get() : nullptr;
    // Bounds the index into both the previous records and the previous entries. It is 0 without a
    // previous snapshot, so the reuse test below stops at its first condition and never touches
    // `before`.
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

        // Compares position i with position i, so a signal inserted at the front makes all those
        // shifted behind it be built again. A state or image that appeared or vanished also counts
        // as a change, since one of the two pointers is then null.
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
            // The node is the one value of an entry that comes from the geometry rather than the
            // compared records, so it alone is looked up again.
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
    // Sharing the old table drops the equal one just built and lets both snapshots hold a single
    // copy.
    if (asBefore)
        out.signalTable = previous->signalTable;
    else
        out.signalTable = std::make_shared<const std::vector<LiveSignal>>(std::move(table));
}

} // namespace tarvo::conversion
