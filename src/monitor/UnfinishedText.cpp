#include "UnfinishedText.h"

#include "link/BusFrame.h"

#include <QList>

namespace {

const QByteArray header = "Tavrix unfinished text 1\n";

} // namespace

bool UnfinishedText::isEmpty() const
{
    for (const QByteArray& text : texts)
        if (!text.isEmpty())
            return false;
    return true;
}

QByteArray UnfinishedText::format() const
{
    QByteArray content = header + "date " + date + '\n';
    if (awaited >= 0)
        content += "awaited " + addressText(awaited) + '\n';
    for (int unit = 0; unit < int(texts.size()); ++unit) {
        const QByteArray& text = texts[size_t(unit)];
        if (!text.isEmpty())
            content += addressText(unit) + ' ' + QByteArray::number(text.size()) + '\n' + text + '\n';
    }
    return content;
}

bool UnfinishedText::parse(const QByteArray& content, UnfinishedText* text)
{
    if (!content.startsWith(header))
        return false;
    qsizetype at = header.size();
    qsizetype end = content.indexOf('\n', at);
    if (end < 0 || !content.mid(at, end - at).startsWith("date "))
        return false;
    text->date = content.mid(at + 5, end - at - 5);
    at = end + 1;
    end = content.indexOf('\n', at);
    if (end >= 0 && content.mid(at, end - at).startsWith("awaited ")) {
        bool ok = false;
        const int unit = content.mid(at + 8, end - at - 8).toInt(&ok);
        text->awaited = ok && unit >= 0 && unit < int(text->texts.size()) ? unit : -1;
        at = end + 1;
    }
    while ((end = content.indexOf('\n', at)) >= 0) {
        const QList<QByteArray> fields = content.mid(at, end - at).split(' ');
        bool unitOk = false;
        bool lengthOk = false;
        const int unit = fields.value(0).toInt(&unitOk);
        const qsizetype length = fields.value(1).toLongLong(&lengthOk);
        if (fields.size() != 2 || !unitOk || !lengthOk || unit < 0 || unit >= int(text->texts.size()) ||
            length < 0 || end + 1 + length + 1 > content.size() || content.at(end + 1 + length) != '\n')
            break;
        text->texts[size_t(unit)] = content.mid(end + 1, length);
        at = end + 1 + length + 1;
    }
    return true;
}
