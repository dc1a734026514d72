// What the window shows when a cycle of the reader fails: a French status per known SDK status,
// naming the operation and the code, and the library's own text apart as the detail.
#pragma once

#include "live/LiveSnapshot.h"

#include <QString>
#include <QVariantMap>

#include <exception>

namespace tarvo {

class FailureReport
{
public:
    // The status row's text, in French.
    QString status;
    // What the library or the exception said, cleaned for display; may be empty.
    QString detail;

    // The SDK's status code of the failure, 0 when it was no SDK failure.
    std::int32_t sdkStatus = 0;

    static FailureReport of(const std::exception &failure);

    // The SDK says the same of a game that ended and of one that stopped updating its state (a
    // frozen or suspended process): once the process is known to be still there, the status says
    // which. Nothing changes for other failures.
    void gameStillRuns();

    // The status-only snapshot of this failure.
    LiveSnapshotPtr statusSnapshot() const;
    // Its key-level face: "status" and "statusDetail" set.
    QVariantMap statusMap() const;

private:
    QString where; // " (operation, code N)" of an SDK failure

public:
    // The French text for an SDK status code (a fallback for codes the library does not document).
    static QString sdkStatusText(std::int32_t status);
};

} // namespace tarvo
