// Every SDK failure inside the reader becomes one of these.
#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace tarvo {

class Exception : public std::runtime_error
{
public:
    Exception(std::int32_t status, const QString &operation, const QString &detail);

    std::int32_t status() const noexcept { return statusCode; }
    const QString &operation() const noexcept { return operationName; }
    const QString &detail() const noexcept { return detailText; }

private:
    std::int32_t statusCode;
    QString operationName;
    QString detailText;
};

// Does nothing for status 0; otherwise throws with the library's text for the status.
void checkStatus(std::uint32_t status, const char *operation);

} // namespace tarvo
