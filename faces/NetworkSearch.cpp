/*
 * Folds the query once, reads it as text and, where its digits allow, as part of an id, and hands
 * both readings to one finder per kind of thing. A finder scores an entry by its better reading
 * and asks the Collector whether the hit would be kept before building its texts. The Collector
 * files hits by score and kind, and take() reads them in that order up to the limit. Stations and
 * trains match the query as one text, signals and tracks word by word through Words, whose station
 * index and cache last for one search.
 */
#include "NetworkSearch.h"

#include "StationLocator.h"
#include "live/LiveDataMap.h"
#include "live/SignalText.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tarvo {

namespace {

// How well a text matches, best first.
enum Score { Whole, Start, WordStart, Inside, ScoreCount, NoMatch = ScoreCount };
// One for each value of NetworkSearch::Kind. The Collector computes its bucket positions with it,
// so a kind added to the enum needs a higher count here.
constexpr int kKindCount = 4;

// Both texts must already be folded. In "gare de brehal", "gare" scores Start, "brehal" WordStart
// because a blank stands before it, and "re" Inside, since letters stand before both places where
// it occurs.
int textScore(const QString &folded, const QString &query)
{
    qsizetype at = folded.indexOf(query);
    if (at < 0)
        return NoMatch;
    if (at == 0)
        return folded.size() == query.size() ? Whole : Start;
    // The first occurrence may lie inside a word and a later one at the start of a word, so the
    // search goes on until one qualifies; indexOf gives -1 at the end, which stops the loop.
    for (; at > 0; at = folded.indexOf(query, at + 1))
        if (!folded.at(at - 1).isLetterOrNumber())
            return WordStart;
    return Inside;
}

// A query read as the digits of an id: upper case, 3 to 16 hexadecimal digits, blanks ignored.
struct IdQuery {
    // Upper case, like the digits score() compares them with; only the first `length` are
    // meaningful, and a length of 0 marks a query that is no id.
    std::array<char, 16> digits{};
    int length = 0;

    explicit IdQuery(const QString &folded)
    {
        for (const QChar c : folded) {
            if (c.isSpace())
                continue;
            const char16_t u = c.unicode();
            const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f');
            // One character that is no digit, or a seventeenth digit, rejects the whole query; the
            // check comes before the write, so the array cannot overflow.
            if (!hex || length == 16) {
                length = 0;
                return;
            }
            digits[std::size_t(length++)] = char(u >= u'a' ? u - u'a' + 'A' : u);
        }
        if (length < NetworkSearch::kMinimumIdDigits)
            length = 0;
    }
    bool usable() const { return length > 0; }

    // The id as shown, 16 digits with its leading zeros: the query may be the whole id, its
    // beginning with or without the zeros, or any run of its digits.
    int score(std::uint64_t id) const
    {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::array<char, 16> text;
        for (int i = 15; i >= 0; --i, id >>= 4)
            text[std::size_t(i)] = kHex[id & 0xF];
        // Stops at 15 so that id 0 keeps one digit. For id 0x1A2F there are 12 leading zeros and 4
        // significant digits: "1A2F" is Whole, "1A2" and "000" are Start, and "A2F" is Inside,
        // found at position 13.
        int significant = 0;
        while (significant < 15 && text[std::size_t(significant)] == '0')
            ++significant;
        const char *begin = text.data();
        const char *query = digits.data();
        const std::size_t size = std::size_t(length);
        if (16 - significant == length && std::memcmp(begin + significant, query, size) == 0)
            return Whole;
        if (std::memcmp(begin, query, size) == 0)
            return length == 16 ? Whole : Start;
        // The length check also keeps memcmp within the 16 digits when it starts past the zeros.
        if (16 - significant >= length && std::memcmp(begin + significant, query, size) == 0)
            return Start;
        for (int at = 1; at + length <= 16; ++at)
            if (text[std::size_t(at)] == query[0] && std::memcmp(begin + at, query, size) == 0)
                return Inside;
        return NoMatch;
    }
};

struct Place {
    double x = 0, y = 0, extent = 0;
    int tracks = 0;
};

// What describes a signal or a track in words, folded once per distinct text of a search: kinds
// and states repeat across thousands of signals, stations across their tracks.
class Words
{
public:
    // Keeps a reference to the snapshot, which must outlive this object. An empty query leaves no
    // words, and usable() is then false.
    Words(const LiveSnapshot &snapshot, const QString &query) : snapshot(snapshot)
    {
        for (const QString &word : query.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            words << word;
        places.follow(snapshot.stationPlaces);
    }

    bool usable() const { return !words.isEmpty(); }

    // The station whose area holds a node, or null.
    const StationPlace *stationOf(std::uint32_t node) const
    {
        const std::vector<GeometryNode> &nodes = snapshot.geometry->nodes();
        if (node >= nodes.size())
            return nullptr;
        return places.stationAt(nodes[node].x, nodes[node].y);
    }

    // Every word of the query matches one of `texts`: the worst of the words' best scores; a match
    // that needs the station alone counts as a match inside, after what matches the thing itself.
    int score(std::initializer_list<const QString *> own, const QString *station)
    {
        // Lower scores are better, so the best text counts for each word and the worst word for
        // the whole. With "carre brehal", a state "Carré" gives Whole and the station "Bréhal"
        // gives Inside, so the result is Inside; had either word matched nothing, it would be
        // NoMatch.
        int worst = Whole;
        for (const QString &word : std::as_const(words)) {
            int best = NoMatch;
            for (const QString *text : own)
                if (text && !text->isEmpty())
                    best = std::min(best, textScore(folded(*text), word));
            if (best == NoMatch && station && !station->isEmpty() && textScore(folded(*station), word) < NoMatch)
                best = Inside;
            if (best == NoMatch)
                return NoMatch;
            worst = std::max(worst, best);
        }
        return worst;
    }

private:
    // The reference points into the cache and holds only until the next insertion, so callers use
    // it before folding another text.
    const QString &folded(const QString &text)
    {
        auto found = cache.constFind(text);
        if (found == cache.constEnd())
            found = cache.insert(text, NetworkSearch::fold(text));
        return *found;
    }

    const LiveSnapshot &snapshot;
    QStringList words;
    StationLocator places;
    QHash<QString, QString> cache;
};

// A bucket's position is score times kKindCount plus kind, so walking the buckets gives the best
// scores first and, within a score, the order of Kind. A Start match on a Train goes to 1 * 4 + 1
// = 5. A bucket holds up to `limit` hits, as no more could be returned from it.
class Collector
{
public:
    explicit Collector(int limit) : limit(std::size_t(std::max(limit, 0))) {}

    // False when a hit of this score and kind could not be kept: the caller need not build it.
    bool wants(int score, NetworkSearch::Kind kind) const
    {
        // The score is tested first because NoMatch equals ScoreCount and would index past the
        // last bucket.
        return score < ScoreCount && bucket(score, kind).size() < limit;
    }
    void add(int score, NetworkSearch::Hit hit)
    {
        auto &kept = buckets[std::size_t(score) * kKindCount + std::size_t(hit.kind)];
        if (kept.size() < limit)
            kept.push_back(std::move(hit));
    }

    std::vector<NetworkSearch::Hit> take()
    {
        std::vector<NetworkSearch::Hit> hits;
        for (auto &kept : buckets) {
            // Among equal matches, by label; ids (signals, tracks) by their digits.
            std::stable_sort(kept.begin(), kept.end(), [](const NetworkSearch::Hit &a, const NetworkSearch::Hit &b) {
                return QString::localeAwareCompare(a.label, b.label) < 0;
            });
            for (auto &hit : kept) {
                if (hits.size() == limit)
                    return hits;
                hits.push_back(std::move(hit));
            }
        }
        return hits;
    }

private:
    const std::vector<NetworkSearch::Hit> &bucket(int score, NetworkSearch::Kind kind) const
    {
        return buckets[std::size_t(score) * kKindCount + std::size_t(kind)];
    }

    std::size_t limit;
    std::array<std::vector<NetworkSearch::Hit>, std::size_t(ScoreCount) * kKindCount> buckets;
};

void findStations(const LiveSnapshot &snapshot, const QString &query, const IdQuery &idQuery, Collector &found)
{
    if (snapshot.stations->empty())
        return;
    // Names and places come in separate tables, joined here by station id; a station without a
    // finite centre gets no entry and is then listed as unplaced.
    QHash<std::uint64_t, Place> places;
    for (const StationPlace &entry : *snapshot.stationPlaces) {
        if (!std::isfinite(entry.x) || !std::isfinite(entry.y))
            continue;
        const double extent = std::max(entry.width, entry.height);
        places.insert(entry.id, {entry.x, entry.y, std::isfinite(extent) ? extent : 0, entry.tracks});
    }
    for (const StationEntry &station : *snapshot.stations) {
        int score = textScore(NetworkSearch::fold(station.name), query);
        if (idQuery.usable())
            score = std::min(score, idQuery.score(station.id));
        if (!found.wants(score, NetworkSearch::Kind::Station))
            continue;
        NetworkSearch::Hit hit{NetworkSearch::Kind::Station, formatId(station.id), station.name, {}, {}};
        if (const auto place = places.constFind(station.id); place != places.constEnd()) {
            hit.x = place->x;
            hit.y = place->y;
            hit.extent = place->extent;
            hit.placed = true;
            hit.detail = place->tracks == 1 ? QStringLiteral("1 voie") : QStringLiteral("%1 voies").arg(place->tracks);
        } else {
            hit.detail = QStringLiteral("sans voie sur la carte");
        }
        found.add(score, std::move(hit));
    }
}

void findTrains(const LiveSnapshot &snapshot, const QString &query, const IdQuery &idQuery, Collector &found)
{
    for (const TrainEntry &train : *snapshot.trains) {
        const QString &name = train.name;
        const QString &line = train.line;
        int score = std::min(textScore(NetworkSearch::fold(name), query), textScore(NetworkSearch::fold(line), query));
        if (idQuery.usable())
            score = std::min(score, idQuery.score(train.id));
        if (!found.wants(score, NetworkSearch::Kind::Train))
            continue;
        const QString id = formatId(train.id);
        QStringList detail;
        // The line goes into the detail only when the name is the label; without a name the line
        // itself is the label, and without either the id is.
        if (!name.isEmpty() && !line.isEmpty())
            detail << line;
        detail << id;
        if (!train.positioned)
            detail << QStringLiteral("non localisé");
        NetworkSearch::Hit hit{NetworkSearch::Kind::Train, id, !name.isEmpty() ? name : !line.isEmpty() ? line : id,
                               detail.join(QStringLiteral(" · ")), train.positioned ? formatId(train.track) : QString()};
        hit.placed = train.positioned;
        found.add(score, std::move(hit));
    }
}

// By id, or in words: kind ("balise", "repère"), state ("carré") and station ("carré bréhal").
void findSignals(const LiveSnapshot &snapshot, const IdQuery &idQuery, Words &words, Collector &found)
{
    if (!idQuery.usable() && !words.usable())
        return;
    for (const LiveSignal &signal : *snapshot.signalTable) {
        const int idScore = idQuery.usable() ? idQuery.score(signal.id) : NoMatch;
        int score = idScore;
        const QString &kind = SignalText::kindName(signal.kind);
        const QString state = SignalText::stateWords(snapshot.specificStateShown(signal));
        const StationPlace *station = nullptr;
        if (words.usable() && score > Whole) {
            station = words.stationOf(signal.node);
            score = std::min(score, words.score({&kind, &state}, station ? &station->name : nullptr));
        }
        if (!found.wants(score, NetworkSearch::Kind::Signal))
            continue;
        if (!station)
            station = words.stationOf(signal.node);
        const QString id = formatId(signal.id);
        const QString track = formatId(signal.track);
        QStringList said{state.isEmpty() ? kind : state};
        if (station)
            said << station->name;
        // Found by its id, the id leads; found in words, the words do.
        const bool byId = idScore <= score;
        NetworkSearch::Hit hit{NetworkSearch::Kind::Signal, id, byId ? id : said.join(QStringLiteral(" · ")),
                               byId ? kind + QStringLiteral(" · voie ") + track
                                    : kind + QStringLiteral(" · ") + id,
                               track};
        hit.placed = true;
        found.add(score, std::move(hit));
    }
}

// By id, or by the name of the station that holds them.
void findTracks(const LiveSnapshot &snapshot, const IdQuery &idQuery, Words &words, Collector &found)
{
    if (!idQuery.usable() && !words.usable())
        return;
    const std::vector<GeometryNode> &nodes = snapshot.geometry->nodes();
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const GeometryNode &node = nodes[i];
        // A track of several nodes is found once (its nodes follow each other).
        if (node.id == 0 || (i > 0 && node.id == previous))
            continue;
        previous = node.id;
        const int idScore = idQuery.usable() ? idQuery.score(node.id) : NoMatch;
        int score = idScore;
        // Digits alone leave the words unusable, so tracks found by such a query carry no station
        // in their detail.
        const StationPlace *station = words.usable() ? words.stationOf(std::uint32_t(i)) : nullptr;
        // With no texts of its own to match, a track needs the station's name to hold every word,
        // so this gives Inside or NoMatch.
        if (station && score > Whole)
            score = std::min(score, words.score({}, &station->name));
        if (!found.wants(score, NetworkSearch::Kind::Track))
            continue;
        const QString id = formatId(node.id);
        const bool byId = idScore <= score;
        NetworkSearch::Hit hit{NetworkSearch::Kind::Track, id,
                               byId || !station ? id : QStringLiteral("Voie · ") + station->name,
                               byId ? (station ? station->name : QString()) : id, id};
        hit.placed = std::isfinite(node.x) && std::isfinite(node.y);
        found.add(score, std::move(hit));
    }
}

} // namespace

QString NetworkSearch::fold(const QString &text)
{
    // Compatibility decomposition splits "é" into "e" and a combining accent, which the loop then
    // drops: " Bréhal " becomes "brehal". It also turns a no-break space into the plain blank on
    // which Words splits.
    const QString decomposed = text.trimmed().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    return folded.toCaseFolded();
}

std::vector<NetworkSearch::Hit> NetworkSearch::run(const LiveSnapshot &liveData, const QString &query, int limit)
{
    const QString folded = fold(query);
    if (folded.size() < kMinimumLength || limit <= 0)
        return {};
    const IdQuery idQuery(folded);
    Collector found(limit);
    // Each finder fills buckets of its own kind, so the order of these calls does not affect the
    // order of the results.
    findStations(liveData, folded, idQuery, found);
    findTrains(liveData, folded, idQuery, found);
    // Words are looked for in signals and tracks once the query holds a letter: digits alone
    // are an id.
    // A single letter would list half the network.
    const bool hasLetter = std::any_of(folded.cbegin(), folded.cend(), [](QChar c) { return c.isLetter(); });
    // An empty text leaves Words unusable and the last two finders with ids alone. "b" makes them
    // return at once, "123" searches them by id, and "1a2" by id and by words.
    Words words(liveData, hasLetter && folded.size() >= 2 ? folded : QString());
    findSignals(liveData, idQuery, words, found);
    findTracks(liveData, idQuery, words, found);
    return found.take();
}

} // namespace tarvo
