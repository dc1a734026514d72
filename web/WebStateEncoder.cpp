/*
 * Turns a live snapshot into the messages of the web page. The small converters at the top fix how
 * numbers, nodes and colours travel, and the table writers above full() and delta() are used by
 * both, so a table sent whole looks the same in either message. delta() compares two snapshots
 * table by table and picks between leaving the table out, sending only changed entries by
 * position, and sending it whole. Nothing is remembered between calls: the caller supplies the
 * snapshot before and the sequence number.
 */
#include "WebStateEncoder.h"

#include "JsonWriter.h"
#include "live/WaitText.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace tarvo::WebStateEncoder {

namespace {

// Fractions travel as ten-thousandths: -1 when the game's number is not one.
std::int64_t fractionUnits(double fraction)
{
    if (!std::isfinite(fraction))
        return -1;
    // Clamped before scaling: 0.25 gives 2500 and 1.02 gives 10000, so a finite number never
    // yields the -1 kept for "no number".
    return std::int64_t(std::lround(std::clamp(fraction, 0.0, 1.0) * 10000));
}

// A lit stretch needs no finer steps than hundredths of its track.
std::int64_t usageUnits(double fraction)
{
    const std::int64_t units = fractionUnits(fraction);
    // Rounds to the nearest hundredth: 2540 units give 25, 2560 give 26. The -1 is passed on by
    // hand, because (-1 + 50) / 100 would be 0, a real place on the track.
    return units < 0 ? -1 : (units + 50) / 100;
}

std::int64_t directionSign(int direction)
{
    return direction > 0 ? 1 : direction < 0 ? -1 : 0;
}

// In the JSON a missing node is -1; the binary geometry keeps kNoNode itself.
std::int64_t nodeOf(std::uint32_t node)
{
    return node == kNoNode ? -1 : std::int64_t(node);
}

QString colorText(const QColor &color)
{
    // An opaque colour is written as #RRGGBB. Any other has its alpha first, #AARRGGBB, and the
    // reader has to expect that order.
    return color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// Written in full in every full and delta message, without comparing, so a delta with no table
// changes still brings the current counts, flags and times.
void writeHeader(JsonWriter &json, const LiveSnapshot &snapshot)
{
    const LiveHeader &header = snapshot.header;
    json.key("h");
    json.raw('{');
    json.key("status", true);
    json.string(header.status);
    json.key("live");
    json.boolean(header.live);
    // What the desktop map shows as no longer current.
    json.key("stale");
    json.boolean(header.live && (header.usageStale || header.pathStale || header.signalStatesForgotten));
    json.key("updated");
    json.string(header.updated);
    json.key("moment");
    json.integer(header.momentMs);
    json.key("trains");
    json.integer(header.trainCount);
    json.key("positioned");
    json.integer(header.positionedCount);
    json.key("stations");
    json.integer(header.stationCount);
    json.key("signals");
    json.integer(header.signalCount);
    json.key("tracks");
    json.integer(header.trackCount);
    json.key("selected");
    if (header.selectedTrainId)
        json.id(*header.selectedTrainId);
    else
        json.raw("null");
    json.key("waitsAvailable");
    json.boolean(header.waitsAvailable);
    json.key("g");
    // The revision and node count tell the reader which geometry this snapshot goes with.
    json.integer(std::int64_t(snapshot.geometry->revision()));
    json.key("nodes");
    json.integer(std::int64_t(snapshot.geometry->nodes().size()));
    json.raw('}');
}

// A train is an array without names, so the order of the fields is the format: id, name, line,
// node, fraction, direction, speed text. The whole table and the renamed trains of a delta both
// use it; a change here reaches both.
void writeTrain(JsonWriter &json, const TrainEntry &train)
{
    json.raw('[');
    json.id(train.id);
    json.raw(',');
    json.string(WaitText::trainName(train));
    json.raw(',');
    json.string(train.line);
    json.raw(',');
    // A train without a position is sent as node -1, whatever its node field still holds.
    json.integer(train.positioned ? nodeOf(train.node) : -1);
    json.raw(',');
    json.integer(fractionUnits(train.fraction));
    json.raw(',');
    json.integer(directionSign(train.direction));
    json.raw(',');
    json.string(WaitText::speed(train));
    json.raw(']');
}

void writeTrains(JsonWriter &json, const LiveSnapshot &snapshot)
{
    json.key("trains");
    json.raw('[');
    bool first = true;
    for (const TrainEntry &train : *snapshot.trains) {
        json.separate(first);
        writeTrain(json, train);
    }
    json.raw(']');
}

// Flat: node, begin, end of each usage.
void writeUsage(JsonWriter &json, const char *key, const std::vector<UsageEntry> &usage, bool available)
{
    json.key(key);
    if (!available) {
        // null says that the usage is not known or not current, while an empty array says that
        // nothing is in use.
        json.raw("null");
        return;
    }
    json.raw('[');
    bool first = true;
    for (const UsageEntry &entry : usage) {
        // Skipping an entry shifts those after it, so the third triple need not be the third
        // entry. For this reason delta() sends stretches by position only when every entry has a
        // node.
        if (entry.node == kNoNode)
            continue;
        json.separate(first);
        json.integer(entry.node);
        json.raw(',');
        json.integer(usageUnits(entry.begin));
        json.raw(',');
        json.integer(usageUnits(entry.end));
    }
    json.raw(']');
}

void writeOccupations(JsonWriter &json, const LiveSnapshot &snapshot)
{
    const LiveHeader &header = snapshot.header;
    writeUsage(json, "occ", *snapshot.occupations, header.live && header.occupationsAvailable && !header.usageStale);
}

void writeReservations(JsonWriter &json, const LiveSnapshot &snapshot)
{
    const LiveHeader &header = snapshot.header;
    writeUsage(json, "res", *snapshot.reservations, header.live && header.reservationsAvailable && !header.usageStale);
}

void writePath(JsonWriter &json, const LiveSnapshot &snapshot)
{
    const LiveHeader &header = snapshot.header;
    json.key("path");
    json.raw('[');
    // Unlike usage, a path that is not available is written as an empty array, the same as a path
    // without steps.
    if (header.live && header.pathAvailable && !header.pathStale) {
        bool first = true;
        for (const PathStep &step : *snapshot.path) {
            if (step.node == kNoNode)
                continue;
            json.separate(first);
            json.integer(step.node);
        }
    }
    json.raw(']');
}

// The state as shown: forgotten states read as none.
void writeSignalState(JsonWriter &json, const LiveSnapshot &snapshot, const LiveSignal &signal)
{
    // The two values of a state, used by the whole table and by the "sm" changes alike. A hidden
    // state gives -1, so the page can clear what it drew before.
    const bool shown = snapshot.stateShown(signal);
    json.integer(shown ? signal.nativeState : -1);
    json.raw(',');
    json.string(snapshot.specificStateShown(signal));
}

void writeSignals(JsonWriter &json, const LiveSnapshot &snapshot)
{
    json.key("sig");
    json.raw('[');
    bool first = true;
    for (const LiveSignal &signal : *snapshot.signalTable) {
        json.separate(first);
        json.raw('[');
        json.integer(nodeOf(signal.node));
        json.raw(',');
        json.integer(fractionUnits(signal.fraction));
        json.raw(',');
        json.integer(directionSign(signal.direction));
        json.raw(',');
        json.integer(signal.kind);
        json.raw(',');
        writeSignalState(json, snapshot, signal);
        json.raw(']');
    }
    json.raw(']');
}

void writeStations(JsonWriter &json, const LiveSnapshot &snapshot)
{
    json.key("st");
    json.raw('[');
    bool first = true;
    for (const StationPlace &place : *snapshot.stationPlaces) {
        json.separate(first);
        json.raw('[');
        json.string(place.name);
        json.raw(',');
        json.number(place.x, 1);
        json.raw(',');
        json.number(place.y, 1);
        json.raw(',');
        json.number(place.width, 1);
        json.raw(',');
        json.number(place.height, 1);
        json.raw(',');
        json.integer(place.tracks);
        json.raw(',');
        json.boolean(place.named);
        json.raw(']');
    }
    json.raw(']');
}

// Both lists are written whole, in a delta too, and also when they are empty: a delta that finds a
// list replaced sends the empty array, which removes the old entries from the page.
void writeWaits(JsonWriter &json, const LiveSnapshot &snapshot)
{
    json.key("waits");
    json.raw('[');
    bool first = true;
    const qint64 moment = snapshot.header.momentMs;
    for (const TrainWait &wait : *snapshot.waits) {
        json.separate(first);
        json.raw('[');
        json.id(wait.train);
        json.raw(',');
        json.string(WaitText::trainName(snapshot, wait.train));
        json.raw(',');
        json.string(WaitText::reason(snapshot, wait));
        json.raw(',');
        // A time is given only when both moments are known, that is above 0. With the snapshot at
        // 90000 and the stop at 30000 the text is for 60000 ms; a stop later than the snapshot
        // counts as 0 rather than a negative time.
        json.string(moment > 0 && wait.stoppedSinceMs > 0 ? WaitText::duration(std::max<qint64>(0, moment - wait.stoppedSinceMs))
                                                           : QString());
        json.raw(']');
    }
    json.raw(']');
    json.key("alerts");
    json.raw('[');
    // The alerts are an array of their own, so the separator starts afresh.
    first = true;
    for (const WaitAlert &alert : *snapshot.alerts) {
        json.separate(first);
        json.string(WaitText::alert(snapshot, alert));
    }
    json.raw(']');
}

// Same ids in the same order, not just the same set: two trains that swapped places make this
// false, because positions would then name the wrong ones.
template <typename Entry>
bool sameIds(const std::vector<Entry> &a, const std::vector<Entry> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id)
            return false;
    return true;
}

// Compares one usage table, occupations when the flag is true and reservations otherwise. A change
// from shown to hidden counts as a difference even if the entries are equal, since the page then
// has to get null.
bool sameUsageShown(const LiveSnapshot &a, const LiveSnapshot &b, bool occupations)
{
    const auto shown = [occupations](const LiveSnapshot &s) {
        const LiveHeader &h = s.header;
        return h.live && !h.usageStale && (occupations ? h.occupationsAvailable : h.reservationsAvailable);
    };
    if (shown(a) != shown(b))
        return false;
    const auto &ta = occupations ? a.occupations : a.reservations;
    const auto &tb = occupations ? b.occupations : b.reservations;
    // Two snapshots may share one table; the pointer test then spares comparing the entries.
    return ta == tb || *ta == *tb;
}

bool samePathShown(const LiveSnapshot &a, const LiveSnapshot &b)
{
    const auto shown = [](const LiveSnapshot &s) {
        const LiveHeader &h = s.header;
        return h.live && h.pathAvailable && !h.pathStale;
    };
    if (shown(a) != shown(b))
        return false;
    // Two hidden paths are the same whatever they hold, because both would be written as an empty
    // array.
    return !shown(a) || a.path == b.path || *a.path == *b.path;
}

} // namespace

QByteArray geometry(const NetworkGeometry &geometry)
{
    const std::vector<GeometryNode> &nodes = geometry.nodes();
    const std::size_t count = nodes.size();
    QByteArray out;
    // 8 bytes of head, then 16 bytes of coordinates per node, then 8 bytes of links per node. Two
    // nodes make 8 + 32 + 16 = 56 bytes, with the links starting at byte 40. The size must match
    // the offsets below, which write straight into the buffer.
    out.resize(qsizetype(8 + count * 16 + count * 8));
    char *at = out.data();
    std::memcpy(at, "TWG1", 4);
    qToLittleEndian<quint32>(quint32(count), at + 4);
    char *xy = at + 8;
    char *links = xy + count * 16;
    for (std::size_t i = 0; i < count; ++i) {
        const GeometryNode &node = nodes[i];
        qToLittleEndian<double>(node.x, xy + i * 16);
        qToLittleEndian<double>(node.y, xy + i * 16 + 8);
        // A link of 0 means none and is not looked up; the others are turned from the link's value
        // into a node position.
        const std::uint32_t a = node.linkA ? geometry.nodeOf(node.linkA) : kNoNode;
        const std::uint32_t b = node.linkB ? geometry.nodeOf(node.linkB) : kNoNode;
        qToLittleEndian<quint32>(a, links + i * 8);
        qToLittleEndian<quint32>(b, links + i * 8 + 4);
    }
    return out;
}

QByteArray full(const LiveSnapshot &snapshot, std::uint64_t seq, const MapPalette &palette, qint64 acceptedMs)
{
    JsonWriter json;
    json.raw('{');
    json.key("t", true);
    json.string("full");
    json.key("seq");
    json.integer(std::int64_t(seq));
    json.key("acc");
    json.integer(acceptedMs);
    writeHeader(json, snapshot);
    json.key("pal");
    json.raw('{');
    const std::pair<const char *, const QColor *> colours[] = {
        {"background", &palette.background}, {"track", &palette.track},
        {"junctionRing", &palette.junctionRing}, {"path", &palette.path},
        {"reservation", &palette.reservation}, {"occupation", &palette.occupation},
        {"train", &palette.train}, {"selectedTrain", &palette.selectedTrain},
        {"trainOutline", &palette.trainOutline},
        {"trainLabel", &palette.trainLabel}, {"stationName", &palette.stationName},
        {"stationHalo", &palette.stationHalo}, {"signalOutline", &palette.signalOutline},
        {"signalFace", &palette.signalFace},
    };
    bool first = true;
    for (const auto &[name, colour] : colours) {
        // The flag marks the first key of the object, which takes no comma before it.
        json.key(name, first);
        first = false;
        json.string(colorText(*colour));
    }
    json.key("font");
    json.string(palette.fontFamily);
    json.raw('}');
    writeTrains(json, snapshot);
    writeOccupations(json, snapshot);
    writeReservations(json, snapshot);
    writePath(json, snapshot);
    writeSignals(json, snapshot);
    writeStations(json, snapshot);
    writeWaits(json, snapshot);
    json.raw('}');
    return std::move(json.bytes());
}

// A table left out of the message is unchanged. `before` has to be the snapshot the page currently
// holds, since the changed entries are given as positions in its tables.
QByteArray delta(const LiveSnapshot &before, const LiveSnapshot &after, std::uint64_t seq, qint64 acceptedMs)
{
    JsonWriter json;
    json.raw('{');
    json.key("t", true);
    json.string("delta");
    json.key("seq");
    json.integer(std::int64_t(seq));
    json.key("acc");
    json.integer(acceptedMs);
    writeHeader(json, after);

    // Trains: moved ones by position while the table holds the same ids in the same order.
    if (before.trains != after.trains) {
        const auto &a = *before.trains;
        const auto &b = *after.trains;
        if (!sameIds(a, b)) {
            writeTrains(json, after);
        } else {
            // Moved trains: position, node, fraction, direction. Speeds by their text, when it changed;
            // a renamed train whole, tagged by a negative position.
            json.key("tm");
            json.raw('[');
            // Kept aside because "ts" is a key of its own and can be written only after the "tm"
            // array is closed.
            QList<std::pair<std::size_t, QString>> speeds;
            QList<std::size_t> renamed;
            bool first = true;
            for (std::size_t i = 0; i < b.size(); ++i) {
                if (a[i] == b[i])
                    continue;
                const TrainEntry &was = a[i];
                const TrainEntry &now = b[i];
                // A renamed train skips the checks below: its whole entry already carries the
                // speed and the position.
                if (was.name != now.name || was.line != now.line) {
                    renamed.append(i);
                    continue;
                }
                // The fields are compared first, so the two texts are built only for trains whose
                // speed data changed.
                if (was.speed != now.speed || was.speedAvailable != now.speedAvailable
                    || was.estimatedSpeed != now.estimatedSpeed || was.speedEstimated != now.speedEstimated
                    || was.speedDefaulted != now.speedDefaulted) {
                    QString text = WaitText::speed(now);
                    if (text != WaitText::speed(was))
                        speeds.append({i, std::move(text)});
                }
                if (was.positioned == now.positioned && was.node == now.node && was.fraction == now.fraction
                    && was.direction == now.direction)
                    continue;
                json.separate(first);
                json.integer(std::int64_t(i));
                json.raw(',');
                json.integer(now.positioned ? nodeOf(now.node) : -1);
                json.raw(',');
                json.integer(fractionUnits(now.fraction));
                json.raw(',');
                json.integer(directionSign(now.direction));
            }
            for (std::size_t i : renamed) {
                json.separate(first);
                // Position 0 becomes -1 and position 4 becomes -5; the extra 1 is needed because 0
                // has no negative. After a negative position comes one train array, after any
                // other come three numbers. Both kinds share one list, so `first` carries over
                // from the loop above.
                json.integer(-std::int64_t(i) - 1);
                json.raw(',');
                writeTrain(json, b[i]);
            }
            json.raw(']');
            if (!speeds.isEmpty()) {
                json.key("ts");
                json.raw('[');
                first = true;
                for (const auto &[i, text] : speeds) {
                    json.separate(first);
                    json.integer(std::int64_t(i));
                    json.raw(',');
                    json.string(text);
                }
                json.raw(']');
            }
        }
    }
    if (!sameUsageShown(before, after, true)) {
        // Occupations on the same tracks in the same order: only the stretches that moved.
        const auto &a = *before.occupations;
        const auto &b = *after.occupations;
        // Changes by position need stretches on the page to apply to. If either snapshot hides its
        // occupations, the table goes whole, or as null.
        bool sameTracks = a.size() == b.size() && before.header.live && !before.header.usageStale
                          && before.header.occupationsAvailable && after.header.live && !after.header.usageStale
                          && after.header.occupationsAvailable;
        for (std::size_t i = 0; sameTracks && i < a.size(); ++i)
            sameTracks = a[i].node == b[i].node && (a[i].node != kNoNode);
        if (!sameTracks) {
            writeOccupations(json, after);
        } else {
            json.key("om");
            json.raw('[');
            bool first = true;
            for (std::size_t i = 0; i < b.size(); ++i) {
                // Compared in the units that are sent: a move from 0.251 to 0.253 is 25 both times
                // and is left out, and the page still holds exactly the value it would have
                // received.
                const std::int64_t begin = usageUnits(b[i].begin), end = usageUnits(b[i].end);
                if (usageUnits(a[i].begin) == begin && usageUnits(a[i].end) == end)
                    continue;
                json.separate(first);
                json.integer(std::int64_t(i));
                json.raw(',');
                json.integer(begin);
                json.raw(',');
                json.integer(end);
            }
            json.raw(']');
        }
    }
    if (!sameUsageShown(before, after, false))
        writeReservations(json, after);
    if (!samePathShown(before, after))
        writePath(json, after);

    // Signals: states by position while the ids and places stay.
    if (before.signalTable != after.signalTable || before.header.signalStatesForgotten != after.header.signalStatesForgotten) {
        const auto &a = *before.signalTable;
        const auto &b = *after.signalTable;
        // An "sm" entry carries only a position and the state, so a signal whose node, fraction,
        // direction or kind changed forces the whole table.
        bool placesKept = sameIds(a, b);
        for (std::size_t i = 0; placesKept && i < b.size(); ++i)
            placesKept = a[i].node == b[i].node && a[i].fraction == b[i].fraction && a[i].direction == b[i].direction
                         && a[i].kind == b[i].kind;
        if (!placesKept) {
            writeSignals(json, after);
        } else {
            json.key("sm");
            json.raw('[');
            bool first = true;
            for (std::size_t i = 0; i < b.size(); ++i) {
                // Each side is asked through its own snapshot, because forgetting the states
                // changes what is shown even when the table stays the same. A signal hidden on
                // both sides is skipped, though its stored states may differ.
                const bool wasShown = before.stateShown(a[i]);
                const bool nowShown = after.stateShown(b[i]);
                if (wasShown == nowShown && (!nowShown || (a[i].nativeState == b[i].nativeState
                                                            && a[i].specificState == b[i].specificState)))
                    continue;
                json.separate(first);
                json.integer(std::int64_t(i));
                json.raw(',');
                writeSignalState(json, after, b[i]);
            }
            json.raw(']');
        }
    }
    // A table that was rebuilt with equal contents is not sent again.
    if (before.stationPlaces != after.stationPlaces && *before.stationPlaces != *after.stationPlaces)
        writeStations(json, after);
    // Their waited times grow with every capture.
    if (before.waits != after.waits || before.alerts != after.alerts || !after.waits->empty()
        || before.trains != after.trains)
        writeWaits(json, after);
    json.raw('}');
    return std::move(json.bytes());
}

// Carries no state, only the number the caller gives it.
QByteArray alive(std::uint64_t seq)
{
    JsonWriter json;
    json.raw('{');
    json.key("t", true);
    json.string("alive");
    json.key("seq");
    json.integer(std::int64_t(seq));
    json.raw('}');
    return std::move(json.bytes());
}

} // namespace tarvo::WebStateEncoder
