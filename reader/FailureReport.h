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

    static FailureReport of(const std::exception &failure);

    // The status-only snapshot of this failure.
    LiveSnapshotPtr statusSnapshot() const;
    // Its key-level face: "status" and "statusDetail" set.
    QVariantMap statusMap() const;

    // The French text for an SDK status code (a fallback for codes the library does not document).
    static QString sdkStatusText(std::int32_t status);
};

} // namespace tarvo
