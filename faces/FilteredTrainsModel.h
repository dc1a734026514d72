// A list model of trains that follows the live view under the train list's search text and its
// location and motion boxes: the filter's state and setters, the source, the selected train's
// highlight and the row of a train id, shared by the train list and the waiting trains.
#pragma once

#include "KeyedListModel.h"
#include "LiveDataView.h"
#include "SourceLink.h"
#include "TrainFilter.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tarvo {

class FilteredTrainsModel : public tarvo::KeyedListModel
{
    Q_OBJECT
    Q_PROPERTY(tarvo::LiveDataView *source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY filterChanged FINAL)
    // A LiveData::Location.
    Q_PROPERTY(int location READ location WRITE setLocation NOTIFY filterChanged FINAL)
    // A LiveData::Motion.
    Q_PROPERTY(int motion READ motion WRITE setMotion NOTIFY filterChanged FINAL)

public:
    LiveDataView *source() const { return sourceLink.get(); }
    void setSource(LiveDataView *source);
    QString query() const { return queryText; }
    void setQuery(const QString &query);
    int location() const { return locationIndex; }
    void setLocation(int location);
    int motion() const { return motionIndex; }
    void setMotion(int motion);

    // Row of a train among those listed; -1 when it is not.
    Q_INVOKABLE int rowOf(const QString &trainId) const;

signals:
    void sourceChanged();
    void filterChanged();

protected:
    FilteredTrainsModel(std::unique_ptr<RowSource> rows, QObject *parent);

    // Brings the rows up to the source's snapshot; chooses them again unless rowsChosen().
    virtual void refresh() = 0;

    // The source's snapshot, or an empty one without a source.
    LiveSnapshotPtr sourceSnapshot() const;
    const TrainFilter &filter() const { return trainFilter; }
    // Whether the rows shown were chosen under the filter (and order) asked for now.
    bool rowsChosen() const { return chosenUnderFilter; }
    void setRowsChosen(bool chosen) { chosenUnderFilter = chosen; }

    // Follows the snapshot's selection, which a pick on the panel changes too: the rows of the
    // train selected before and of the one selected now change `selectedRole`.
    void followSelection(const LiveSnapshot &snapshot, int selectedRole);
    bool selectedAt(int row) const { return selectedTrainId && idAt(row) == *selectedTrainId; }

private:
    void refilter();

    SourceLink<LiveDataView> sourceLink;
    QString queryText;
    int locationIndex = 0;
    int motionIndex = 0;
    TrainFilter trainFilter;
    bool chosenUnderFilter = false;
    std::optional<std::uint64_t> selectedTrainId;
};

} // namespace tarvo
