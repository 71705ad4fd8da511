#include "SettingsFileCheck.h"

#include <QFile>

QString SettingsFileCheck::problem(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // A settings file is small; one that is not would not be read whole.
    constexpr qint64 largest = 1024 * 1024;
    if (file.size() > largest)
        return QStringLiteral("it is larger than 1 MiB");
    const QByteArray content = file.readAll();
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return QStringLiteral("it holds binary bytes");
    }
    // Every setting lives in a section; a file that is not empty has one.
    for (const QByteArray& raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[') && line.endsWith(']'))
            return {};
    }
    return content.trimmed().isEmpty() ? QString() : QStringLiteral("it has no [section]");
}
