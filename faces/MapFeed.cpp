/*
 * Passes the source's current snapshot to the map item when the source or the target is replaced
 * and on each `changed` signal, once both are set.
 */
#include "MapFeed.h"

#include "LiveDataView.h"
#include "MapItem.h"

namespace tarvo {

MapFeed::MapFeed(QObject *parent) : QObject(parent) {}

void MapFeed::setSource(LiveDataView *source)
{
    sourceLink.follow(source, this, &MapFeed::sourceChanged, &MapFeed::feed);
}

void MapFeed::setTarget(QQuickItem *target)
{
    if (target == targetItem)
        return;
    targetItem = qobject_cast<MapItem *>(target);
    emit targetChanged();
    feed();
}

void MapFeed::feed()
{
    if (source() && targetItem)
        targetItem->setSnapshot(source()->snapshot());
}

} // namespace tarvo
