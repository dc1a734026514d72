/*
 * Fills the fallback map shown when there is only a status text, and converts 64-bit ids to
 * fixed-width hexadecimal text and back, so that parseId returns the number formatId was given.
 */
#include "LiveDataMap.h"

#include <QVariantList>

namespace tarvo {

QVariantMap makeStatusMap(const QString &status)
{
    // One empty list and one null string serve several keys; Qt shares their data implicitly, so
    // the repeats cost no deep copies.
    const QVariantList empty;
    const QString none;
    return QVariantMap{
        {QStringLiteral("status"), status},
        {QStringLiteral("statusDetail"), none},
        {QStringLiteral("live"), false},
        {QStringLiteral("tracks"), empty},
        {QStringLiteral("trains"), empty},
        {QStringLiteral("stations"), empty},
        {QStringLiteral("trackCount"), 0},
        {QStringLiteral("stationCount"), 0},
        {QStringLiteral("signalCount"), 0},
        {QStringLiteral("trainCount"), 0},
        {QStringLiteral("baliseCount"), 0},
        {QStringLiteral("updated"), none},
        {QStringLiteral("mapPath"), empty},
        {QStringLiteral("pathAvailable"), false},
        {QStringLiteral("pathSize"), 0},
        {QStringLiteral("pathStale"), false},
        {QStringLiteral("mapReservations"), empty},
        {QStringLiteral("mapOccupations"), empty},
        {QStringLiteral("reservationsAvailable"), false},
        {QStringLiteral("occupationsAvailable"), false},
        {QStringLiteral("usageStale"), false},
        {QStringLiteral("selectedTrainId"), none},
        {QStringLiteral("selectedTrackId"), none},
        {QStringLiteral("selectedTrain"), none},
    };
}

QString formatId(std::uint64_t id)
{
    // Written in place, two digits per step: made tens of thousands of times per map.
    static constexpr char digits[] = "0123456789ABCDEF";
    // Leaving the characters unset is sound only because the loop writes all 16 positions.
    QString text(16, Qt::Uninitialized);
    QChar *out = text.data();
    // Works from the low byte at the right end: 255 puts "FF" at positions 14 and 15, then zeros
    // fill the rest.
    for (int i = 14; i >= 0; i -= 2) {
        out[i + 1] = QLatin1Char(digits[id & 0xf]);
        out[i] = QLatin1Char(digits[(id >> 4) & 0xf]);
        id >>= 8;
    }
    return text;
}

std::uint64_t parseId(const QString &text)
{
    bool ok = false;
    // More than 64 bits also fails to parse, so 0 means either a bad text or the id 0.
    const qulonglong value = text.toULongLong(&ok, 16);
    return ok ? value : 0;
}

} // namespace tarvo
