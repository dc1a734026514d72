#pragma once

#include <QString>

// A throw-away self-signed certificate for 127.0.0.1 and localhost, made with the openssl
// command-line tool in a folder the test owns.
class TestCertificate
{
public:
    bool generate(const QString &folder);

    QString certificatePath() const { return certificateFile; }
    QString keyPath() const { return keyFile; }
    QString errorText() const { return error; }

private:
    QString certificateFile;
    QString keyFile;
    QString error;
};
