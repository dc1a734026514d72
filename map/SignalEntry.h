// The keys of one `mapSignals` entry that the signal layer reads, found by walking the entry (or
// only its ends, for the symbol's keys) instead of one tree search per key: at 40,000 signals per
// paint the searches dominated.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace tarvo {

class SignalEntry
{
public:
    // The `track` value alone, for culling by anchor before anything else is read.
    static const QVariant &track(const QVariantMap &entry);

    enum class Keys {
        Symbol, // what placing the symbol needs: `stateAvailable`, `texturePath`, `balise`, `direction`,
                // `fraction`
        All,    // and the hover text's `id`, `kind`, `specificState`, `textureState`
    };

    // Reads the keys the layer uses. `entry` must outlive this object.
    explicit SignalEntry(const QVariantMap &entry, Keys wanted = Keys::All);

    bool stateAvailable() const { return stateAvailableValue->toBool(); }
    bool balise() const { return baliseValue->toBool(); }
    qlonglong direction() const { return directionValue->toLongLong(); }
    double fraction() const { return fractionValue->toDouble(); }
    // The image path; `storage` holds it when the value is not stored as text.
    const QString &texturePath(QString &storage) const;

    // "kind id | state".
    void appendHoverText(QString &text) const;

private:
    void take(const QString &name, const QVariant &value);

    const QVariant *stateAvailableValue;
    const QVariant *texturePathValue;
    const QVariant *baliseValue;
    const QVariant *directionValue;
    const QVariant *fractionValue;
    const QVariant *idValue;
    const QVariant *kindValue;
    const QVariant *specificStateValue;
    const QVariant *textureStateValue;
};

} // namespace tarvo
