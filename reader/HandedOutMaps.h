// The reader's hold on the maps it handed out, so that they are freed on its thread.
#pragma once

#include <QVariantMap>

#include <utility>

namespace tarvo {

// Keeps the last two maps handed out. The receiver drops the map it held when it takes the next
// one; as long as this thread holds that map too, dropping it there costs one reference count,
// and the map is freed here instead, when the reply after next is kept: by then the receiver has
// long let it go. (At 100,000 tracks freeing a whole map costs tens of milliseconds.)
class HandedOutMaps
{
public:
    void keep(const QVariantMap &map)
    {
        maps[0] = std::exchange(maps[1], map); // the oldest is freed here when nobody else holds it
    }

    void clear()
    {
        maps[0] = QVariantMap();
        maps[1] = QVariantMap();
    }

private:
    QVariantMap maps[2];
};

} // namespace tarvo
