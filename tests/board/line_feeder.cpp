// Publishes one unit's lines through the console's own publisher, for the
// board's page tests: "LINE 000001", "LINE 000002", ... one every INTERVAL_MS
// on <prefix>/unit/NN/line, until it is ended.
//
// Usage: board_line_feeder PORT PREFIX UNIT INTERVAL_MS

#include "link/Clock.h"
#include "publish/MqttPublisher.h"
#include "publish/MqttSettings.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: board_line_feeder PORT PREFIX UNIT INTERVAL_MS\n");
        return 2;
    }
    MqttSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = arguments[1].toInt();
    settings.prefix = arguments[2];
    settings.clientId = QStringLiteral("line-feeder-") + arguments[2];
    const int unit = arguments[3].toInt();
    MqttPublisher publisher(settings);
    const Clock clock;
    int number = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &publisher, [&] {
        publisher.publishLine(unit, clock.now(),
                              "LINE " + QByteArray::number(++number).rightJustified(6, '0'));
    });
    publisher.start();
    timer.start(arguments[4].toInt());
    return application.exec();
}
