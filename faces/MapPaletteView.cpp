#include "MapPaletteView.h"

namespace tarvo {

MapPaletteView::MapPaletteView(QObject *parent) : QObject(parent), palette(&MapPalette::standard()) {}

} // namespace tarvo
