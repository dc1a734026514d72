/*
 * Turns a nonzero SDK status into an exception whose what() joins operation and detail, while the
 * separate fields stay readable.
 */
#include "Exception.h"

#include "KorvelSdk.h"

namespace tarvo {

Exception::Exception(std::int32_t status, const QString &operation, const QString &detail)
    : std::runtime_error((operation + QStringLiteral(": ") + detail).toStdString()),
      statusCode(status),
      operationName(operation),
      detailText(detail)
{
}

void checkStatus(std::uint32_t status, const char *operation)
{
    if (status == korvel::StatusOk)
        return;
    // A null text becomes an empty detail, so what() then ends after "OpenProcess: ".
    const char *text = TarvoInternal_StatusString(status);
    throw Exception(static_cast<std::int32_t>(status), QString::fromUtf8(operation),
                    text ? QString::fromUtf8(text) : QString());
}

} // namespace tarvo
