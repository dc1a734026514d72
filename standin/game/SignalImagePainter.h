// Draws the image of one signal aspect: a dark signal head with its lamps lit or dark, a balise,
// a kilometre marker or a no-entry board.
#pragma once

#include "SignalIndicationCatalog.h"

#include <QImage>

namespace standin {

class SignalImagePainter
{
public:
    static QImage paint(Aspect aspect);
};

} // namespace standin
