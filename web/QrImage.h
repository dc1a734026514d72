// A QR code of a text as a PNG data address ("data:image/png;base64,…") for an Image of the
// window; empty when the program was built without libqrencode or the text does not fit.
#pragma once

#include <QString>

namespace tarvo {

QString qrImageAddress(const QString &text);

} // namespace tarvo
