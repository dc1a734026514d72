/*
 * Loads the library and fills a table of function pointers from its exported names; unload()
 * empties that table again, so api() is usable only between a successful load() and unload().
 */
#include "KorvelLibrary.h"

namespace standin {

KorvelLibrary::KorvelLibrary(const QString &fileName)
    : library(fileName)
{
}

KorvelLibrary::~KorvelLibrary()
{
    // QLibrary's own destructor leaves the library loaded, so it is unloaded explicitly.
    unload();
}

bool KorvelLibrary::load(QString &error)
{
    if (!library.load()) {
        error = library.errorString();
        return false;
    }
#define STANDIN_RESOLVE(name, ret, params, args)                                                                      \
    table.name = reinterpret_cast<TarvoInternal_##name##_fn>(library.resolve("TarvoInternal_" #name));                \
    if (!table.name) {                                                                                                 \
        error = QStringLiteral("missing entry point TarvoInternal_" #name);                                            \
        return false;                                                                                                  \
    }
    TARVO_SDK_ENTRY_POINTS(STANDIN_RESOLVE)
#undef STANDIN_RESOLVE
    return true;
}

void KorvelLibrary::unload()
{
    // The pointers are cleared before the code they point to can be unmapped; statusText() then
    // answers "(null)".
    table = SdkFunctionTable{};
    if (library.isLoaded())
        library.unload();
}

QString KorvelLibrary::statusText(SdkStatus status) const
{
    const char *text = table.StatusString ? table.StatusString(status) : nullptr;
    return text ? QString::fromUtf8(text) : QStringLiteral("(null)");
}

} // namespace standin
