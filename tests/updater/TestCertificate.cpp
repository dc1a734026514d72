/*
 * Creates a short-lived key and certificate by running openssl, and keeps either their paths or an
 * error text. The paths are set before the run, so they mean something only after generate
 * returned true.
 */
#include "TestCertificate.h"

#include <QFileInfo>
#include <QProcess>

bool TestCertificate::generate(const QString &folder)
{
    certificateFile = folder + QLatin1String("/cert.pem");
    keyFile = folder + QLatin1String("/key.pem");

    QProcess openssl;
    // Joins the error output to the standard output, so the failure text below includes what
    // openssl complained about.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-keyout"), keyFile,
                   QStringLiteral("-out"), certificateFile});
    // Also false when openssl could not be started; errorString then tells why.
    if (!openssl.waitForFinished(60000)) {
        openssl.kill();
        openssl.waitForFinished(5000);
        error = QStringLiteral("openssl did not finish: ") + openssl.errorString();
        return false;
    }
    // A clean exit is not enough: both files must exist.
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0
        || !QFileInfo::exists(certificateFile) || !QFileInfo::exists(keyFile)) {
        error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    return true;
}
