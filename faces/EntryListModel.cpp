/*
 * Turns the first maxRows positions into rows and counts the rest as hidden, leaving the rows
 * alone when table and positions are as before.
 */
#include "EntryListModel.h"

namespace tarvo {

EntryListModel::EntryListModel(std::unique_ptr<RowSource> rows, int maxRows, QObject *parent)
    : KeyedListModel(std::move(rows), parent), maxRows(maxRows)
{
}

void EntryListModel::setEntries(const LiveSnapshotPtr &snapshot, const std::vector<std::uint32_t> &positions)
{
    // A negative limit counts as 0 instead of wrapping to a huge size. With 10 positions and a
    // limit of 4, 4 are shown and 6 hidden.
    const std::size_t shown = std::min(positions.size(), std::size_t(std::max(maxRows, 0)));
    // An unchanged track in an unchanged table, shown the same way: nothing to do.
    if (filled && rowSource().unchangedFor(*snapshot) && shown == shownPositions.size()
        && std::equal(positions.begin(), positions.begin() + std::ptrdiff_t(shown), shownPositions.begin())) {
        keepRows(snapshot);
    } else {
        shownPositions.assign(positions.begin(), positions.begin() + std::ptrdiff_t(shown));
        showRows(snapshot, shownPositions);
        filled = true;
    }
    if (const int rest = int(positions.size() - shown); rest != hidden) {
        hidden = rest;
        emit hiddenCountChanged();
    }
}

} // namespace tarvo
