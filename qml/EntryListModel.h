// The entries of one list of the live data map (a track's signals or trains) as rows keyed by
// their "id", one role per key with a typed fallback for a missing key. Updates are applied as
// changes, so the marks drawn from it stay in place (and keep their hover state) while the data
// moves.
#pragma once

#include "KeyedListModel.h"

#include <QList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tarvo {

class EntryListModel : public tarvo::KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the track list for each track.")
    // Entries past the limit, not shown as rows.
    Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY hiddenCountChanged FINAL)

public:
    // At most `maxRows` entries become rows (the first ones); a card draws no more marks than
    // that however many the game puts on one track.
    EntryListModel(QList<Key> keys, int maxRows, QObject *parent = nullptr);

    void setEntries(const QVariantList &entries);
    int hiddenCount() const { return hidden; }

signals:
    void hiddenCountChanged();

private:
    int maxRows;
    int hidden = 0;
    QVariantList lastEntries; // shared with the map it came from
};

} // namespace tarvo
