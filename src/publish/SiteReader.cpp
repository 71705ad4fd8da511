/*
 * Shared helpers for the site readers: readRoot trims and checks a topic root, and broker reuses
 * the logger's [Mqtt] reading with a local fallback.
 */
#include "publish/SiteReader.h"

#include <QSysInfo>

#include <unistd.h>

bool SiteReader::readRoot(QString text, QByteArray* root, QString* error)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    // Empty text leaves *root as the caller set it; the wildcard check below still applies to that
    // value.
    if (!text.isEmpty())
        *root = text.toUtf8();
    if (root->contains('+') || root->contains('#')) {
        *error = QStringLiteral("the topic root must not contain + or #: \"%1\"").arg(text);
        return false;
    }
    return true;
}

MqttSettings SiteReader::broker(QSettings& settings, const QString& reader, const QString& clientId,
                                QString* error)
{
    MqttSettings mqtt = MqttSettings::fromSettings(settings, reader, error);
    if (!error->isEmpty())
        return mqtt;
    if (!mqtt.enabled) {
        mqtt.enabled = true;
        mqtt.host = QStringLiteral("127.0.0.1");
    }
    // The process id keeps two readers on one host apart.
    mqtt.clientId = !clientId.isEmpty()
                        ? clientId
                        : QStringLiteral("tavrix-%1-%2-%3").arg(reader, QSysInfo::machineHostName()).arg(::getpid());
    return mqtt;
}
