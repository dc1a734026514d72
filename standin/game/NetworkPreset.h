// Sizes of the generated networks.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace standin {

struct NetworkPreset {
    QString name;
    int stations;
    int tracks;
    int signalCount;
    int trains;
    double worldWidth; // metres
    double worldHeight;

    static std::optional<NetworkPreset> byName(const QString &name);
    static QStringList names();
};

} // namespace standin
