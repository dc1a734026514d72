/*
 * Encodes a text as a QR symbol, paints its dark modules as black squares on a white greyscale
 * image, and returns that image as base64 PNG text, all in memory.
 */
#include "QrImage.h"

#include <QBuffer>
#include <QImage>

#ifdef TARVO_HAVE_QRENCODE
#include <qrencode.h>
#endif

namespace tarvo {

QString qrImageAddress(const QString &text)
{
#ifdef TARVO_HAVE_QRENCODE
    QRcode *code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return QString();
    const int modules = code->width;
    constexpr int kQuiet = 4;  // the blank border readers need
    constexpr int kModule = 6; // pixels per module
    // The border counts on both sides: a symbol of 21 modules gives (21 + 8) * 6 = 174 pixels.
    const int side = (modules + 2 * kQuiet) * kModule;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Only the lowest bit of a module's byte is its colour, 1 for dark; the other bits
            // describe its role in the symbol.
            if (!(code->data[y * modules + x] & 1))
                continue;
            for (int dy = 0; dy < kModule; ++dy) {
                // QImage pads rows to a multiple of four bytes (176 for 174 pixels), so each row's
                // start is asked for, not computed from `side`.
                uchar *line = image.scanLine((y + kQuiet) * kModule + dy);
                std::fill_n(line + (x + kQuiet) * kModule, kModule, uchar(0));
            }
        }
    }
    QRcode_free(code);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
#else
    Q_UNUSED(text);
    return QString();
#endif
}

} // namespace tarvo
