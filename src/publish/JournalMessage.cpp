/*
 * Carries one journal line, read as Latin-1 bytes and sent as UTF-8, with the reader keeping at
 * most maxChars characters.
 */
#include "publish/JournalMessage.h"

JournalMessage JournalMessage::fromJournal(const QByteArray& line)
{
    return JournalMessage{QString::fromLatin1(line)};
}

QByteArray JournalMessage::toPayload() const
{
    return text.toUtf8();
}

JournalMessage JournalMessage::fromPayload(const QByteArray& payload)
{
    return JournalMessage{QString::fromUtf8(payload).left(maxChars)};
}
