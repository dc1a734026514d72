/*
 * Passes the source view's map on to the map item when either end is set and at each change of the
 * view. Nothing is passed until both ends exist, so they can be set in either order.
 */
#include "MapFeed.h"

#include "LiveDataView.h"
#include "MapItem.h"

MapFeed::MapFeed(QObject *parent) : QObject(parent) {}

void MapFeed::setSource(LiveDataView *source)
{
    if (source == sourceView)
        return;
    QObject::disconnect(sourceConnection);
    sourceView = source;
    if (source)
        sourceConnection = connect(source, &LiveDataView::changed, this, &MapFeed::feed);
    emit sourceChanged();
    feed();
}

void MapFeed::setTarget(QQuickItem *target)
{
    if (target == targetItem)
        return;
    // An item of another type becomes null here, which stops the feeding.
    targetItem = qobject_cast<MapItem *>(target);
    emit targetChanged();
    feed();
}

void MapFeed::feed()
{
    if (sourceView && targetItem)
        targetItem->setSnapshotData(sourceView->map());
}
