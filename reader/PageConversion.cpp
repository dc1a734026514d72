// The page of track cards: the tracks of the view's scope and station, 500 a page, each with the
// trains standing on it and its signals, as positions in the snapshot's tables.
#include "RecordComparison.h"
#include "TableConversion.h"

namespace tarvo::conversion {

namespace {

constexpr std::size_t kTracksPerPage = 500;

} // namespace

// Filters the tracks, clamps the requested page, then builds that page's cards. Trains and signals
// are stored as indices into the context's slot lists, so it must run after those are filled.
void convertPage(Context &context, LiveSnapshot &out)
{
    const Snapshot &snapshot = context.snapshot;
    const ViewRequest &request = context.request;
    std::vector<std::uint32_t> filtered;
    filtered.reserve(snapshot.tracks.size());
    for (std::size_t i = 0; i < snapshot.tracks.size(); ++i) {
        const TrackRecord &track = snapshot.tracks[i];
        // Station 0 in the request means no station filter; a track without a station never
        // matches a chosen one.
        if (request.stationId != 0 && (track.stationId == 0 || track.stationId != request.stationId))
            continue;
        bool passes = true;
        switch (request.scope) {
        // Counts are kept per slot, not per record, so records sharing an id pass or fail
        // together.
        case LiveData::Scope::TracksWithTrain: passes = context.trainsOnSlot[context.slotOfTrackAt(i)] != 0; break;
        case LiveData::Scope::TracksWithSignals: passes = context.signalsOnSlot[context.slotOfTrackAt(i)] != 0; break;
        case LiveData::Scope::OneTrack: passes = track.id == request.trackId; break;
        case LiveData::Scope::AllTracks: break;
        }
        if (passes)
            filtered.push_back(std::uint32_t(i));
    }

    const std::size_t n = filtered.size();
    LiveHeader &header = out.header;
    header.filteredCount = int(n);
    // Rounds up, with at least one page even for an empty list: 500 tracks give 1, 501 give 1000 /
    // 500 = 2.
    header.pages = n + 499 > 999 ? int((n + 499) / kTracksPerPage) : 1;
    // The unsigned comparison also catches a negative page, which becomes huge and lands on the
    // last page; page 7 of 3 becomes 2.
    header.page = int(std::min<std::uint32_t>(std::uint32_t(request.page), std::uint32_t(header.pages - 1)));
    const std::size_t first = std::size_t(header.page) * kTracksPerPage;
    // The last page may be short: 1201 tracks on page 2 give the range 1000 to 1201.
    const std::size_t last = std::min(first + kTracksPerPage, n);

    // Records sharing an id share the lists of that id: the first card of a slot collects them.
    static const QString outsideStation = QStringLiteral("Hors gare");
    std::vector<TrackCard> cards;
    cards.reserve(last > first ? last - first : 0);
    // Maps a slot to the index of its first card on this page, npos when the page doesn't show it.
    std::vector<std::uint32_t> listOfSlot;
    if (last > first)
        listOfSlot.assign(snapshot.tracks.size(), npos);
    std::vector<std::uint32_t> ownerOfCard;
    for (std::size_t k = first; k < last; ++k) {
        const TrackRecord &record = snapshot.tracks[filtered[k]];
        TrackCard card;
        card.id = record.id;
        card.stationId = record.stationId;
        card.station = record.stationId != 0 ? context.stationNames->value(record.stationId) : outsideStation;
        card.limit = kKmhPerMs * record.speedLimit;
        // A reference, so the assignment below records the owner for later cards: if cards 0 and 3
        // share a slot, ownerOfCard[3] is 0.
        std::uint32_t &owner = listOfSlot[context.slotOfTrackAt(filtered[k])];
        if (owner == npos)
            owner = std::uint32_t(cards.size());
        ownerOfCard.push_back(owner);
        cards.push_back(std::move(card));
    }
    if (!cards.empty()) {
        // One pass over all trains instead of a search per card; those without a slot or off this
        // page are skipped, and indices stay ascending.
        for (std::uint32_t i = 0; i < context.trainSlots.size(); ++i)
            if (context.trainSlots[i] != npos && listOfSlot[context.trainSlots[i]] != npos)
                cards[listOfSlot[context.trainSlots[i]]].trains.push_back(i);
        for (std::uint32_t i = 0; i < context.signalSlots.size(); ++i)
            if (context.signalSlots[i] != npos && listOfSlot[context.signalSlots[i]] != npos)
                cards[listOfSlot[context.signalSlots[i]]].trackSignals.push_back(i);
        // Runs once the owners' lists are complete, since copying earlier would miss entries.
        for (std::size_t c = 0; c < cards.size(); ++c) {
            if (ownerOfCard[c] != c) {
                cards[c].trains = cards[ownerOfCard[c]].trains;
                cards[c].trackSignals = cards[ownerOfCard[c]].trackSignals;
            }
        }
    }
    // Reuses the old pointer when the cards are equal. The previous page is dereferenced
    // unchecked, so it must be non-null even when empty; an empty page with no match leaves
    // out.page at its default.
    if (context.previous && *context.previous->page == cards)
        out.page = context.previous->page; // the models see at once that nothing moved
    else if (!cards.empty())
        out.page = std::make_shared<const std::vector<TrackCard>>(std::move(cards));
}

} // namespace tarvo::conversion
