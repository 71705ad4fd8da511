/*
 * Builds a throwaway certificate chain for TLS tests by running the openssl command line three
 * times in `dir`, through the `run` helper. The steps must run in order: write the extension file,
 * make a self-signed authority, make the server key and signing request, then sign that request
 * with the authority. The chain of `&&` stops at the first step that fails, so a false result can
 * leave some of the files behind.
 */
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

// A certificate authority and a server certificate for 127.0.0.1 signed by
// it, made with openssl in `dir`: ca.crt, server.crt, server.key.
bool makeCertificates(const QString& dir)
{
    // True only when openssl finishes within 60 seconds, exits normally and returns 0. If the
    // program cannot be started, the wait returns false, so a missing openssl also gives false.
    const auto run = [&](const QStringList& arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir);
        // Sends openssl's error output to the test's own stderr, so its complaints show in the
        // test log. Its standard output is captured and never read.
        openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit
               && openssl.exitCode() == 0;
    };
    QFile extensions(QDir(dir).filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=IP:127.0.0.1\n") < 0)
        return false;
    extensions.close();
    // Options shared by both key requests: a new P-256 elliptic-curve key, and `-nodes` so the key
    // is written unencrypted and openssl never asks for a passphrase.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The authority must exist before it can sign. `-CAcreateserial` also writes ca.srl next to
    // it. Both certificates are valid for only two days.
    return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
               + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                             QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                             QStringLiteral("-subj"), QStringLiteral("/CN=Test CA")})
           && run(QStringList{QStringLiteral("req")} + ec
                  + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                QStringLiteral("-out"), QStringLiteral("server.csr"),
                                QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")})
           && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                   QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                   QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                   QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")});
}
