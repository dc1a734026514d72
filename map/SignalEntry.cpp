#include "SignalEntry.h"

#include <iterator>

namespace tarvo {

namespace {

struct EntryKeys {
    const QString track = QStringLiteral("track");
    const QString texturePath = QStringLiteral("texturePath");
    const QString stateAvailable = QStringLiteral("stateAvailable");
    const QString balise = QStringLiteral("balise");
    const QString direction = QStringLiteral("direction");
    const QString id = QStringLiteral("id");
    const QString kind = QStringLiteral("kind");
    const QString specificState = QStringLiteral("specificState");
    const QString textureState = QStringLiteral("textureState");
};

const EntryKeys &keys()
{
    static const EntryKeys entryKeys;
    return entryKeys;
}

// Stands for a missing key: converts to false, 0 and empty text.
const QVariant &noValue()
{
    static const QVariant none;
    return none;
}

} // namespace

const QVariant &SignalEntry::track(const QVariantMap &entry)
{
    if (entry.isEmpty())
        return noValue();
    // "track" sorts after every other key of an entry: the last node is found without a search.
    const auto last = std::prev(entry.constEnd());
    if (last.key() == keys().track)
        return *last;
    const auto found = entry.constFind(keys().track);
    return found == entry.constEnd() ? noValue() : *found;
}

SignalEntry::SignalEntry(const QVariantMap &entry, Keys wanted)
    : stateAvailableValue(&noValue())
    , texturePathValue(&noValue())
    , baliseValue(&noValue())
    , directionValue(&noValue())
    , idValue(&noValue())
    , kindValue(&noValue())
    , specificStateValue(&noValue())
    , textureStateValue(&noValue())
{
    if (wanted == Keys::Symbol && entry.size() >= 6) {
        // In an entry of the live data map "balise" and "direction" are the first two keys and
        // "stateAvailable", "texturePath" come just before the last two: look there first.
        auto front = entry.constBegin();
        take(front.key(), front.value());
        ++front;
        take(front.key(), front.value());
        auto back = entry.constEnd();
        for (int n = 0; n < 4; ++n) {
            --back;
            take(back.key(), back.value());
        }
        if (stateAvailableValue != &noValue() && texturePathValue != &noValue() && baliseValue != &noValue()
            && directionValue != &noValue())
            return;
    }
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it)
        take(it.key(), it.value());
}

void SignalEntry::take(const QString &key, const QVariant &value)
{
    // The keys the layer reads all differ in length but "balise" (and "marker", which it skips).
    const EntryKeys &k = keys();
    switch (key.size()) {
    case 2:
        if (key == k.id)
            idValue = &value;
        break;
    case 4:
        if (key == k.kind)
            kindValue = &value;
        break;
    case 6:
        if (key == k.balise)
            baliseValue = &value;
        break;
    case 9:
        if (key == k.direction)
            directionValue = &value;
        break;
    case 11:
        if (key == k.texturePath)
            texturePathValue = &value;
        break;
    case 12:
        if (key == k.textureState)
            textureStateValue = &value;
        break;
    case 13:
        if (key == k.specificState)
            specificStateValue = &value;
        break;
    case 14:
        if (key == k.stateAvailable)
            stateAvailableValue = &value;
        break;
    default:
        break;
    }
}

const QString &SignalEntry::texturePath(QString &storage) const
{
    if (texturePathValue->metaType() == QMetaType::fromType<QString>())
        return *static_cast<const QString *>(texturePathValue->constData());
    storage = texturePathValue->toString();
    return storage;
}

void SignalEntry::appendHoverText(QString &text) const
{
    text += kindValue->toString();
    text += u' ';
    text += idValue->toString();
    text += QLatin1String(" | ");
    if (!stateAvailable()) {
        text += QStringLiteral("État indisponible");
        return;
    }
    const QString specificState = specificStateValue->toString();
    if (!specificState.isEmpty()) {
        text += specificState;
        return;
    }
    text += QStringLiteral("État natif ");
    text += QString::number(textureStateValue->toLongLong());
}

} // namespace tarvo
