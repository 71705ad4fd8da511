#include "SettingsFileCheck.h"

#include "RegularFile.h"

#include <QFile>

QString SettingsFileCheck::problem(const QString& path)
{
    // Asked before the open: a FIFO would hold the open, a device the read.
    const QString notRegular = RegularFile::problem(path);
    if (!notRegular.isEmpty())
        return notRegular;
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // A settings file is small; one that is not would not be read whole. The
    // read is bounded too: a file may grow between the size and the read.
    constexpr qint64 largest = 1024 * 1024;
    const QString tooLarge = QStringLiteral("it is larger than 1 MiB");
    if (file.size() > largest)
        return tooLarge;
    const QByteArray content = file.read(largest + 1);
    if (content.size() > largest)
        return tooLarge;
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
