// Finds stations, trains, signals and tracks of a live snapshot by a typed text: names and lines
// with accents and case ignored, ids by any run of their hexadecimal digits. Reads the snapshot
// only, so that it can run on any thread against the one the window shows.
#pragma once

#include "live/LiveSnapshot.h"

#include <QObject>
#include <QString>

#include <vector>

namespace tarvo {

class NetworkSearch
{
    Q_GADGET

public:
    // In the order the results list them when they match as well; the documents compare a hit's
    // kind with NetworkSearch.Station, ….
    enum class Kind { Station, Train, Signal, Track };
    Q_ENUM(Kind)

    struct Hit {
        Kind kind = Kind::Station;
        QString id;
        QString label;  // what the player reads first: a name, or the id
        QString detail; // what tells two hits of the same label apart
        QString track;  // trains, signals, tracks: the track to show
        // Stations: the centre of their tracks and the larger side of their extent, world units.
        double x = 0;
        double y = 0;
        double extent = 0;
        bool placed = false;
        bool operator==(const Hit &other) const = default;
    };

    // Shortest text searched for; a shorter one finds nothing.
    static constexpr int kMinimumLength = 1;
    // Ids are searched from this many digits on: fewer match a good share of any network.
    static constexpr int kMinimumIdDigits = 3;

    // At most `limit` hits, best first: the whole text, then its beginning, then the beginning of
    // a word, then anywhere; stations before trains, signals and tracks among equal matches.
    static std::vector<Hit> run(const LiveSnapshot &liveData, const QString &query, int limit);

    // Lower case, without accents or surrounding blanks, as texts are compared.
    static QString fold(const QString &text);
};

} // namespace tarvo
