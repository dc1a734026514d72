#include "SignalEntry.h"

#include "live/LiveDataKeys.h"
#include "live/SignalText.h"

#include <iterator>

namespace tarvo {

namespace {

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
    if (last.key() == key::track)
        return *last;
    const auto found = entry.constFind(key::track);
    return found == entry.constEnd() ? noValue() : *found;
}

SignalEntry::SignalEntry(const QVariantMap &entry, Keys wanted)
    : stateAvailableValue(&noValue())
    , texturePathValue(&noValue())
    , baliseValue(&noValue())
    , directionValue(&noValue())
    , fractionValue(&noValue())
    , idValue(&noValue())
    , kindValue(&noValue())
    , specificStateValue(&noValue())
    , textureStateValue(&noValue())
{
    if (wanted == Keys::Symbol && entry.size() >= 7) {
        // In an entry of the live data map "balise", "direction" and "fraction" are the first three
        // keys and "stateAvailable", "texturePath" come just before the last two: look there first.
        auto front = entry.constBegin();
        for (int n = 0; n < 3; ++n, ++front)
            take(front.key(), front.value());
        auto back = entry.constEnd();
        for (int n = 0; n < 4; ++n) {
            --back;
            take(back.key(), back.value());
        }
        if (stateAvailableValue != &noValue() && texturePathValue != &noValue() && baliseValue != &noValue()
            && directionValue != &noValue() && fractionValue != &noValue())
            return;
    }
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it)
        take(it.key(), it.value());
}

void SignalEntry::take(const QString &name, const QVariant &value)
{
    // The keys the layer reads all differ in length but "balise" (and "marker", which it skips).
    switch (name.size()) {
    case 2:
        if (name == key::id)
            idValue = &value;
        break;
    case 4:
        if (name == key::kind)
            kindValue = &value;
        break;
    case 6:
        if (name == key::balise)
            baliseValue = &value;
        break;
    case 8:
        if (name == key::fraction)
            fractionValue = &value;
        break;
    case 9:
        if (name == key::direction)
            directionValue = &value;
        break;
    case 11:
        if (name == key::texturePath)
            texturePathValue = &value;
        break;
    case 12:
        if (name == key::textureState)
            textureStateValue = &value;
        break;
    case 13:
        if (name == key::specificState)
            specificStateValue = &value;
        break;
    case 14:
        if (name == key::stateAvailable)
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
    const bool available = stateAvailable();
    SignalText::appendHover(text, kindValue->toString(), idValue->toString(), available,
                            available ? specificStateValue->toString() : QString(),
                            available ? textureStateValue->toLongLong() : 0);
}

} // namespace tarvo
