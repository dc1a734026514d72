/*
 * Builds the map shown when there is only a status to report, converts 64-bit ids to fixed-width
 * text and back, and blanks the parts of a map that have gone stale. The rewriting functions
 * change the caller's map in place and leave the keys they do not name untouched. No state is kept
 * between calls.
 */
#include "LiveDataMap.h"

#include "LiveDataKeys.h"

#include <QVariantList>

namespace tarvo {

namespace {

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    // Below every digit value, so parseId can tell a bad character from the digit 0 by its sign.
    return -1;
}

} // namespace

QVariantMap makeStatusMap(const QString &status)
{
    const QVariantList empty;
    const QString none;
    // Keys left out here, such as `mapSignals` and `page`, read back as an invalid QVariant, which
    // converts to an empty list or 0.
    return QVariantMap{
        {key::status, status},
        {key::statusDetail, none},
        {key::live, false},
        {key::tracks, empty},
        {key::trains, empty},
        {key::stations, empty},
        {key::trackCount, 0},
        {key::stationCount, 0},
        {key::signalCount, 0},
        {key::trainCount, 0},
        {key::baliseCount, 0},
        {key::updated, none},
        {key::mapPath, empty},
        {key::pathAvailable, false},
        {key::pathSize, 0},
        {key::pathStale, false},
        {key::mapReservations, empty},
        {key::mapOccupations, empty},
        {key::reservationsAvailable, false},
        {key::occupationsAvailable, false},
        {key::usageStale, false},
        {key::selectedTrainId, none},
        {key::selectedTrackId, none},
        {key::selectedTrain, none},
    };
}

QString formatId(std::uint64_t id)
{
    // Written in place, two digits per step: made tens of thousands of times per map.
    static constexpr char digits[] = "0123456789ABCDEF";
    // The characters start indeterminate, so the loop has to write all 16: `i` runs 14, 12, … 0
    // and fills `i + 1`, then `i`. For 0x1AF the first step writes "AF" at 14 and 15, the next
    // "01" at 12 and 13, and the rest are zeros.
    QString text(16, Qt::Uninitialized);
    QChar *out = text.data();
    for (int i = 14; i >= 0; i -= 2) {
        out[i + 1] = QLatin1Char(digits[id & 0xf]);
        out[i] = QLatin1Char(digits[(id >> 4) & 0xf]);
        id >>= 8;
    }
    return text;
}

QString unnamedStationName(const QString &idText)
{
    return QStringLiteral("Gare ") + idText;
}

std::uint64_t parseId(const QString &text)
{
    // The form formatId writes, read directly (the map item reads an id for every entry it
    // places); anything else as the general conversion reads it.
    if (text.size() == 16) {
        std::uint64_t value = 0;
        const char16_t *digits = reinterpret_cast<const char16_t *>(text.constData());
        int i = 0;
        for (; i < 16; ++i) {
            const int digit = hexDigit(digits[i]);
            if (digit < 0)
                break;
            // Sixteen digits of four bits fill the value exactly, so no bit is shifted out. "1A"
            // at the end of a zero-padded text gives 1, then 1 * 16 + 10 = 26.
            value = value << 4 | std::uint64_t(digit);
        }
        if (i == 16)
            return value;
    }
    // Reached by other lengths, such as "FF" (255), and by 16 characters that are not all digits.
    // A value over 64 bits fails too, and a failure gives the same 0 as the id 0, so callers
    // cannot tell them apart.
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 16);
    return ok ? value : 0;
}

void clearPath(QVariantMap &map, bool stale)
{
    // The list, its flag and its size change together, so the map never announces a path it no
    // longer holds.
    map.insert(key::mapPath, QVariantList());
    map.insert(key::pathAvailable, false);
    map.insert(key::pathSize, 0);
    map.insert(key::pathStale, stale);
}

void clearUsage(QVariantMap &map, bool stale)
{
    map.insert(key::mapReservations, QVariantList());
    map.insert(key::mapOccupations, QVariantList());
    map.insert(key::reservationsAvailable, false);
    map.insert(key::occupationsAvailable, false);
    map.insert(key::usageStale, stale);
}

void invalidateSignalStates(QVariantMap &map)
{
    const QString stale = QStringLiteral("Périmé");
    const QString none;

    QVariantList tracks = map.value(key::tracks).toList();
    for (QVariant &trackValue : tracks) {
        // `toMap` and `toList` return copies, so each level must be stored back into its parent,
        // signal to track to map, or the edits are lost.
        QVariantMap track = trackValue.toMap();
        QVariantList signalList = track.value(key::trackSignals).toList();
        for (QVariant &signalValue : signalList) {
            QVariantMap signal = signalValue.toMap();
            signal.insert(key::aspect, stale);
            signal.insert(key::stateAvailable, false);
            signal.insert(key::specificState, none);
            signal.insert(key::textureUrl, none);
            signal.insert(key::texturePath, none);
            signalValue = signal;
        }
        track.insert(key::trackSignals, signalList);
        trackValue = track;
    }
    map.insert(key::tracks, tracks);

    // A map without this key yields an empty list here, and the insert below then adds the key.
    QVariantList mapSignals = map.value(key::mapSignals).toList();
    for (QVariant &entryValue : mapSignals) {
        QVariantMap entry = entryValue.toMap();
        entry.insert(key::stateAvailable, false);
        entry.insert(key::specificState, none);
        entry.insert(key::texturePath, none);
        entryValue = entry;
    }
    map.insert(key::mapSignals, mapSignals);

    // Zeroed to agree with the entries, none of which has a state or a texture path any more.
    map.insert(key::signalStateCount, 0);
    map.insert(key::signalTextureCount, 0);
}

} // namespace tarvo
