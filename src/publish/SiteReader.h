#pragma once

#include "publish/MqttSettings.h"

#include <QByteArray>
#include <QString>

class QSettings;

// What the programs that read a whole site from the broker (the board, the
// history) share: the topic root they subscribe under and their broker.
namespace SiteReader {

// The root of `<root>/#`: slashes at its end dropped, "tavrix" when empty.
// False with the reason when it holds a wildcard.
bool readRoot(QString text, QByteArray* root, QString* error);

// [Mqtt] as the logger reads it (`reader` in the place of a bus's port), else
// the broker on this machine, with `clientId` or, without one,
// "tavrix-<reader>-<host>-<pid>": never a logger's id, which the broker would
// drop one of. `error` set when [Mqtt] is bad.
MqttSettings broker(QSettings& settings, const QString& reader, const QString& clientId, QString* error);

} // namespace SiteReader
