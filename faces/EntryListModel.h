// The entries of one track of the page (its signals or its trains) as rows keyed by their id,
// positions in the snapshot's signal or train table. Updates are applied as changes, so the
// marks drawn from it stay in place (and keep their hover state) while the data moves.
#pragma once

#include "KeyedListModel.h"

#include <QtQml/qqmlregistration.h>

#include <vector>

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
    EntryListModel(std::unique_ptr<RowSource> rows, int maxRows, QObject *parent = nullptr);

    // The entries at `positions` of the table of `snapshot` the rows read.
    void setEntries(const LiveSnapshotPtr &snapshot, const std::vector<std::uint32_t> &positions);
    int hiddenCount() const { return hidden; }

signals:
    void hiddenCountChanged();

private:
    int maxRows;
    int hidden = 0;
    std::vector<std::uint32_t> shownPositions;
    bool filled = false;
};

} // namespace tarvo
