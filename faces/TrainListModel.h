// The trains of the live snapshot that pass the window's search text and filter boxes, in the
// snapshot's order or sorted by one column of the train table, with stable rows keyed by train id.
#pragma once

#include "FilteredTrainsModel.h"
#include "TrainSortOrder.h"

#include <QtQml/qqmlregistration.h>

namespace tarvo {

class TrainListModel : public tarvo::FilteredTrainsModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged FINAL)
    // A SortColumn; Unsorted keeps the snapshot's order.
    Q_PROPERTY(int sortColumn READ sortColumn WRITE setSortColumn NOTIFY sortChanged FINAL)
    Q_PROPERTY(bool sortDescending READ sortDescending WRITE setSortDescending NOTIFY sortChanged FINAL)

public:
    // In the order of the model's role table.
    enum Role {
        TrainIdRole = Qt::UserRole + 1,
        NameRole,
        LineRole,
        PositionedRole,
        SpeedAvailableRole,
        SpeedDefaultedRole,
        SpeedRole,
        TrackRole,
        DisplayNameRole, // WaitText::trainName
        SpeedTextRole, // WaitText::speed: an estimate is never shown as measured
        WaitingRole,   // the train stands and the snapshot says why
        ReasonRole,    // WaitText::reason, empty when it does not wait
        WaitedRole,    // "depuis 3 min 05 s", empty when not known
        DistanceRole,  // "à 120 m" to what holds it, empty when not known
        SelectedRole,
        StateTextRole,   // moving, standing (and why, when the waits are known), not located
        StationRole,     // the name of the station whose area holds the train, or empty
    };
    Q_ENUM(Role)

    enum SortColumn { Unsorted = -1, ByName, ByLine, BySpeed, ByState, ByStation };
    Q_ENUM(SortColumn)

    explicit TrainListModel(QObject *parent = nullptr);

    int totalCount() const { return total; }
    int sortColumn() const { return sortBy; }
    void setSortColumn(int column);
    bool sortDescending() const { return descending; }
    void setSortDescending(bool descending);

    // Asks for the train-card selection of the train in `row` (see `chosen`).
    Q_INVOKABLE void choose(int row);

signals:
    void totalCountChanged();
    void sortChanged();
    void chosen(const QString &trainId, const QString &track, bool positioned);

protected:
    QVariant derivedData(int row, int role) const override;

private:
    void refresh() override;
    const TrainEntry &trainAt(int row) const;

    int total = 0;
    int sortBy = Unsorted;
    bool descending = false;
    TrainSortOrder order;
};

} // namespace tarvo
