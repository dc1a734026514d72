// libKorvelSDK.so loaded at run time, with its 21 entry points resolved into a table.
#pragma once

#include "KorvelSdk.h"

#include <QLibrary>
#include <QString>

namespace standin {

class KorvelLibrary
{
public:
    explicit KorvelLibrary(const QString &fileName);
    ~KorvelLibrary();
    KorvelLibrary(const KorvelLibrary &) = delete;
    KorvelLibrary &operator=(const KorvelLibrary &) = delete;

    // Loads the file and resolves every entry point; false with a reason otherwise.
    bool load(QString &error);
    // Unloads, so that loading a different copy later starts from a fresh library state.
    void unload();

    const SdkFunctionTable &api() const { return table; }
    QString fileName() const { return library.fileName(); }

    // Text of a status as the library words it ("(null)" when it gives none).
    QString statusText(SdkStatus status) const;

private:
    QLibrary library;
    SdkFunctionTable table;
};

} // namespace standin
