// What is at a path, looked at without opening it, and the causes of file failures in French.
// Opening a named pipe blocks until a writer comes, opening a device can act: the files the
// program reads and writes on its own (settings, recordings) are looked at first.
#pragma once

#include <QSettings>
#include <QString>

namespace tarvo {

enum class PathKind { Absent, Regular, Directory, SymbolicLink, NamedPipe, Device, Socket, Unknown };

// What `path` names: its last component itself when `followLink` is false (then a link is
// SymbolicLink), else what the link leads to. Unknown when the system cannot say (the error
// number in `systemError`).
PathKind pathKind(const QString &path, bool followLink, int *systemError = nullptr);
// For the log: "a named pipe", "a folder", …
const char *pathKindName(PathKind kind);

// The cause of a failed file operation in French, one text per cause ("disque plein", "dossier
// en lecture seule", …), from the system's error number (errno; on Windows, GetLastError's).
QString fileErrorCause(int systemError);
// The cause when what is at a path is not a file the program may use.
QString pathKindCause(PathKind kind);
// The system's own text for an error number, for the log.
QString systemErrorText(int systemError);

// The user's settings file of this application in `format`, found without QSettings, which
// opens every file of its search path as soon as it is made.
QString userSettingsFile(QSettings::Format format);

} // namespace tarvo
