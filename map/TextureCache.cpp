#include "TextureCache.h"

namespace tarvo {

// First compiling form; decoding lands with the signal layer's own change.
QImage TextureCache::image(const QString &) { return {}; }

} // namespace tarvo
