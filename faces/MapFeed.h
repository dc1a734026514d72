// Hands the Backend's live data map to the map item on every update, as the very same shared
// map. A QML binding would convert the whole map to JavaScript and back on each update unless
// the compiler can see every type on its way; this connection never converts.
#pragma once

#include "MapItem.h"
#include "SourceLink.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace tarvo {

class LiveDataView;

class MapFeed : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarvo::LiveDataView *source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    // The map item (a RailMap); other items are not fed.
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged FINAL)

public:
    explicit MapFeed(QObject *parent = nullptr);

    LiveDataView *source() const { return sourceLink.get(); }
    void setSource(LiveDataView *source);
    QQuickItem *target() const { return targetItem; }
    void setTarget(QQuickItem *target);

signals:
    void sourceChanged();
    void targetChanged();

private:
    void feed();

    SourceLink<LiveDataView> sourceLink;
    QPointer<MapItem> targetItem;
};

} // namespace tarvo
