/*
 * Writes and reads the on-disk form of each unit's unfinished line. The form is a header line and
 * a date line, then optional awaited, running and lost lines in that order, then one record per
 * unit with text. A record is a line of unit, byte length and, when known, log size, followed by
 * exactly that many bytes and a newline, so the bytes may hold newlines of their own.
 */
#include "UnfinishedText.h"

#include "link/BusFrame.h"

#include <QList>

namespace {

const QByteArray header = "Tavrix unfinished text 1\n";

} // namespace

bool UnfinishedText::isEmpty() const
{
    // Only texts and lost flags count; a content with just a date, an awaited unit or a running
    // mark is still empty.
    for (size_t unit = 0; unit < texts.size(); ++unit)
        if (!texts[unit].isEmpty() || lostBefore[unit])
            return false;
    return true;
}

QByteArray UnfinishedText::format() const
{
    QByteArray content = header + "date " + date + '\n';
    if (awaited >= 0)
        content += "awaited " + addressText(awaited) + '\n';
    if (running)
        content += "running\n";
    QByteArray lost;
    for (int unit = 0; unit < int(texts.size()); ++unit)
        if (lostBefore[size_t(unit)])
            lost += ' ' + addressText(unit);
    if (!lost.isEmpty())
        content += "lost" + lost + '\n';
    for (int unit = 0; unit < int(texts.size()); ++unit) {
        const QByteArray& text = texts[size_t(unit)];
        if (text.isEmpty())
            continue;
        content += addressText(unit) + ' ' + QByteArray::number(text.size());
        if (logSizes[size_t(unit)] >= 0)
            content += ' ' + QByteArray::number(logSizes[size_t(unit)]);
        content += '\n' + text + '\n';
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
    // The date is the rest of its line, taken as it is; a wrong header or date line returns false
    // before *text is touched.
    text->date = content.mid(at + 5, end - at - 5);
    at = end + 1;
    end = content.indexOf('\n', at);
    // Each optional line is looked for once and only in this order; an awaited unit out of range
    // gives -1, but its line is still passed over.
    if (end >= 0 && content.mid(at, end - at).startsWith("awaited ")) {
        bool ok = false;
        const int unit = content.mid(at + 8, end - at - 8).toInt(&ok);
        text->awaited = ok && unit >= 0 && unit < int(text->texts.size()) ? unit : -1;
        at = end + 1;
        end = content.indexOf('\n', at);
    }
    if (end >= 0 && content.mid(at, end - at) == "running") {
        text->running = true;
        at = end + 1;
        end = content.indexOf('\n', at);
    }
    if (end >= 0 && content.mid(at, end - at).startsWith("lost ")) {
        for (const QByteArray& field : content.mid(at + 5, end - at - 5).split(' ')) {
            bool ok = false;
            const int unit = field.toInt(&ok);
            if (ok && unit >= 0 && unit < int(text->texts.size()))
                text->lostBefore[size_t(unit)] = true;
        }
        at = end + 1;
    }
    while ((end = content.indexOf('\n', at)) >= 0) {
        const QList<QByteArray> fields = content.mid(at, end - at).split(' ');
        bool unitOk = false;
        bool lengthOk = false;
        bool sizeOk = fields.size() == 2;
        const int unit = fields.value(0).toInt(&unitOk);
        const qsizetype length = fields.value(1).toLongLong(&lengthOk);
        const qint64 logSize = fields.size() == 3 ? fields.at(2).toLongLong(&sizeOk) : -1;
        // A record needs two or three fields, a unit in range and its length of bytes followed by
        // a newline: "7 3 120" then "abc" and a newline sets unit 7's text to abc and its log size
        // to 120. The first bad record ends the reading, yet true comes back with what was read.
        if ((fields.size() != 2 && fields.size() != 3) || !unitOk || !lengthOk || !sizeOk ||
            unit < 0 || unit >= int(text->texts.size()) || length < 0 ||
            end + 1 + length + 1 > content.size() || content.at(end + 1 + length) != '\n')
            break;
        text->texts[size_t(unit)] = content.mid(end + 1, length);
        text->logSizes[size_t(unit)] = logSize;
        at = end + 1 + length + 1;
    }
    // Fields the content leaves out keep the values *text already had.
    return true;
}
