#include "SdkLoader.h"

#include "SdkFunctionTable.h"

#include <QCoreApplication>
#include <QLibrary>

namespace tarvo {

namespace {

// Lives for the whole process; PreventUnloadHint keeps the library mapped even after this
// object is destroyed at exit, while other static destructors may still call into it.
QLibrary sdkLibrary;

#if defined(Q_OS_WIN)
constexpr QLatin1StringView kSdkFileName("/KorvelSDK.dll");
#else
constexpr QLatin1StringView kSdkFileName("/libKorvelSDK.so");
#endif

QString incompatibleText()
{
    return QStringLiteral("SDK incompatible : ce TCO nécessite KorvelSDK 0.7.x (pont 2). "
                          "Réinstallez le paquet depuis KVL Hub.");
}

} // namespace

bool loadSdk(QString &error)
{
    // Only beside the executable: never the working directory or the loader's search path.
    sdkLibrary.setFileName(QCoreApplication::applicationDirPath() + kSdkFileName);
    sdkLibrary.setLoadHints(QLibrary::PreventUnloadHint);
    if (!sdkLibrary.load()) {
        error = QStringLiteral("SDK absent ou impossible à charger : ") + sdkLibrary.errorString();
        return false;
    }

    const auto getVersion =
        reinterpret_cast<TarvoInternal_GetVersion_fn>(sdkLibrary.resolve("TarvoInternal_GetVersion"));
    if (!getVersion) {
        error = incompatibleText();
        return false;
    }
    VersionInfo version{};
    version.size = sizeof(VersionInfo);
    const SdkStatus status = getVersion(&version);
    if (status != korvel::StatusOk || version.bridge != korvel::kRequiredBridge
        || version.major != korvel::kRequiredMajor || version.minor != korvel::kRequiredMinor) {
        error = incompatibleText();
        return false;
    }

    // Each slot is filled as soon as it resolves; a refused library keeps its partial table,
    // which nobody calls since the program ends.
    SdkFunctionTable &table = detail::sdkTable;
#define TARVO_SDK_RESOLVE(name, ret, params, args)                                                                     \
    table.name = reinterpret_cast<TarvoInternal_##name##_fn>(sdkLibrary.resolve("TarvoInternal_" #name));               \
    if (!table.name) {                                                                                                 \
        error = QStringLiteral("SDK incomplet : ") + QLatin1StringView("TarvoInternal_" #name);                        \
        return false;                                                                                                  \
    }
    TARVO_SDK_ENTRY_POINTS(TARVO_SDK_RESOLVE)
#undef TARVO_SDK_RESOLVE
    return true;
}

} // namespace tarvo
