/*
 * Keeps the chosen palette kind and announces a change only when the requested number resolves to
 * another kind, so a repeated number emits nothing.
 */
#include "MapPaletteView.h"

namespace tarvo {

MapPaletteView::MapPaletteView(QObject *parent) : QObject(parent) {}

void MapPaletteView::setKind(int kind)
{
    const MapPalette::Kind next = MapPalette::kindOf(kind);
    if (next == chosen)
        return;
    chosen = next;
    emit kindChanged();
}

QStringList MapPaletteView::names() const
{
    QStringList names;
    for (int kind = 0; kind < MapPalette::kKindCount; ++kind)
        names.append(MapPalette::label(MapPalette::Kind(kind)));
    return names;
}

} // namespace tarvo
