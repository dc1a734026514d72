// The page of tracks of the live data map, for the list-mode board, with stable rows keyed by
// track id; the text of the signal selected on the board; and the board's display settings,
// which its cards read from here.
#pragma once

#include "KeyedListModel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

class LiveDataView;

class TrackListModel : public KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LiveDataView *source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QString selectedSignal READ selectedSignal WRITE setSelectedSignal NOTIFY selectedSignalChanged FINAL)
    Q_PROPERTY(QString selectedSignalText READ selectedSignalText NOTIFY selectedSignalTextChanged FINAL)
    Q_PROPERTY(QString selectedTrack READ selectedTrack WRITE setSelectedTrack NOTIFY selectedTrackChanged FINAL)
    Q_PROPERTY(bool highContrast MEMBER contrast NOTIFY displayChanged FINAL)
    Q_PROPERTY(double signalSize MEMBER symbolSize NOTIFY displayChanged FINAL)

public:
    enum Role {
        TrackIdRole = Qt::UserRole + 1,
        StationRole,
        LimitRole,
        SignalsRole,
        TrainsRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    explicit TrackListModel(QObject *parent = nullptr);

    LiveDataView *source() const { return sourceView; }
    void setSource(LiveDataView *source);
    QString selectedSignal() const { return signalId; }
    void setSelectedSignal(const QString &id);
    QString selectedSignalText() const { return signalText; }
    QString selectedTrack() const { return trackId; }
    void setSelectedTrack(const QString &id);

    // A signal was clicked on the board (see `signalChosen`).
    Q_INVOKABLE void chooseSignal(const QString &signalId);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();
    void selectedSignalChanged();
    void selectedSignalTextChanged();
    void selectedTrackChanged();
    void displayChanged();
    void signalChosen(const QString &signalId);

protected:
    QList<int> changedRoles(const QVariantMap &before, const QVariantMap &after) const override;

private:
    void refresh();
    void describeSelectedSignal();

    QPointer<LiveDataView> sourceView;
    QMetaObject::Connection sourceConnection;
    QString signalId;
    QString signalText;
    QString trackId;
    bool contrast = false;
    double symbolSize = 20;
};
