// The page of tracks of the live snapshot, for the list-mode board, with stable rows keyed by
// track id; each track's signals and trains as models of their own, kept per track id; and the
// text of the signal selected on the board.
#pragma once

#include "EntryListModel.h"
#include "KeyedListModel.h"
#include "SourceLink.h"

#include <QHash>
#include <QtQml/qqmlregistration.h>

namespace tarvo {

class LiveDataView;

class TrackListModel : public tarvo::KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarvo::LiveDataView *source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QString selectedSignal READ selectedSignal WRITE setSelectedSignal NOTIFY selectedSignalChanged FINAL)
    Q_PROPERTY(QString selectedSignalText READ selectedSignalText NOTIFY selectedSignalTextChanged FINAL)
    Q_PROPERTY(QString selectedTrack READ selectedTrack WRITE setSelectedTrack NOTIFY selectedTrackChanged FINAL)
    // While set (the player reads the board), the rows shown keep their order: tracks new to the
    // page come after them. Cleared, the rows take the page's order at once.
    Q_PROPERTY(bool holdOrder READ holdOrder WRITE setHoldOrder NOTIFY holdOrderChanged FINAL)
    // While false (the board is hidden), the rows stand as they are and follow no capture, which
    // would cost the window's thread for nothing; set again, they take the last capture at once.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged FINAL)

public:
    // In the order of the model's role table.
    enum Role {
        TrackIdRole = Qt::UserRole + 1,
        StationRole,
        LimitRole,
        SignalsRole,
        TrainsRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    // Marks of each kind one card draws at most; the rest is counted ("+N").
    static constexpr int kMaxMarksPerCard = 48;

    explicit TrackListModel(QObject *parent = nullptr);

    LiveDataView *source() const { return sourceLink.get(); }
    void setSource(LiveDataView *source);
    QString selectedSignal() const { return signalId; }
    void setSelectedSignal(const QString &id);
    QString selectedSignalText() const { return signalText; }
    QString selectedTrack() const { return trackId; }
    void setSelectedTrack(const QString &id);
    bool holdOrder() const { return holding; }
    void setHoldOrder(bool hold);
    bool shown() const { return showing; }
    void setShown(bool shown);

signals:
    void sourceChanged();
    void selectedSignalChanged();
    void selectedSignalTextChanged();
    void selectedTrackChanged();
    void holdOrderChanged();
    void shownChanged();

protected:
    // The selection, and a track's signals and trains: models that stay the same objects while
    // their rows change inside them.
    QVariant derivedData(int row, int role) const override;

private:
    void refresh();
    void describeSelectedSignal();

    SourceLink<LiveDataView> sourceLink;
    QString signalId;
    QString signalText;
    QString trackId;

    // The signals and trains of each track of the page, by track id.
    struct TrackParts {
        EntryListModel *trackSignals = nullptr;
        EntryListModel *trackTrains = nullptr;
    };
    QHash<std::uint64_t, TrackParts> parts;
    bool holding = false;
    bool heldOrderShown = false; // the rows are not in the page's order
    bool showing = true;
    bool behind = false; // a capture came while hidden
    TrackParts &partsOf(std::uint64_t id);
};

} // namespace tarvo
