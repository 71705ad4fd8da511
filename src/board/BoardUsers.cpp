/*
 * Reads the board's access token file into a list of users and finds the user a presented token
 * belongs to. readFile checks the file's kind, its owner-only permissions and its size, then
 * passes the bytes to parse, which either fills the list or leaves it empty and gives the reason.
 * match walks the whole list through sameToken, whose running time depends on the stored token's
 * length but not on how many leading bytes were right.
 */
#include "board/BoardUsers.h"

#include "publish/BoardCommand.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// Returns true only when the sizes and every byte agree. The size difference seeds the result, and
// the loop always covers the stored token's full length, reading 0 past the end of a shorter given
// token. For given "abc" and token "abcd", 3 ^ 4 is 7, so the result is false even though the
// first three bytes match.
bool sameToken(const QByteArray& given, const QByteArray& token)
{
    unsigned difference = static_cast<unsigned>(given.size() ^ token.size());
    for (qsizetype i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned>(token[i] ^ (i < given.size() ? given[i] : 0));
    return difference == 0;
}

} // namespace

bool BoardUsers::hasOperators() const
{
    for (const User& user : m_users) {
        if (user.isOperator)
            return true;
    }
    return false;
}

const BoardUsers::User* BoardUsers::match(const QByteArray& given) const
{
    const User* found = nullptr;
    // The && keeps every user's comparison running after a match, and only the first matching user
    // is kept.
    for (const User& user : m_users) {
        if (sameToken(given, user.token) && !found)
            found = &user;
    }
    // An empty given token yields null whatever the list holds.
    return given.isEmpty() ? nullptr : found;
}

bool BoardUsers::parse(const QByteArray& content, BoardUsers* users, QString* error)
{
    // The list is cleared here and again by bad() on each refusal, so a false return leaves it
    // empty rather than half filled.
    users->m_users.clear();
    QList<QByteArray> lines;
    int number = 0;
    QList<int> numbers;
    for (const QByteArray& raw : content.split('\n')) {
        ++number;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        lines << line;
        numbers << number;
    }
    if (lines.isEmpty()) {
        *error = QStringLiteral("holds no token");
        return false;
    }
    // The single token of old: one line without a colon.
    if (lines.size() == 1 && !lines.first().contains(':')) {
        users->m_users.append(User{QString(), lines.first(), false});
        return true;
    }
    if (lines.size() > maxUsers) {
        *error = QStringLiteral("holds more than %1 users").arg(maxUsers);
        return false;
    }
    QSet<QString> names;
    QSet<QByteArray> tokens;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto bad = [&](const QString& why) {
            *error = QStringLiteral("line %1: %2 (lines are user:token or user:token:operator)")
                         .arg(numbers[i])
                         .arg(why);
            users->m_users.clear();
            return false;
        };
        // Colons separate the fields, so neither a name nor a token can contain one.
        // "bob:0123456789abcdef:viewer:x" has four fields and is refused.
        const QList<QByteArray> fields = lines[i].split(':');
        if (fields.size() < 2 || fields.size() > 3)
            return bad(QStringLiteral("not user:token[:role]"));
        User user;
        user.name = QString::fromUtf8(fields[0]);
        user.token = fields[1];
        if (!BoardCommand::isUserName(user.name))
            return bad(QStringLiteral("the user name must be 1..64 letters, digits or . _ @ -"));
        if (user.token.size() < minTokenLength)
            return bad(QStringLiteral("the token is shorter than %1 characters").arg(minTokenLength));
        if (fields.size() == 3) {
            if (fields[2] == "operator")
                user.isOperator = true;
            else if (fields[2] != "viewer")
                return bad(QStringLiteral("the role is operator or viewer"));
        }
        if (names.contains(user.name))
            return bad(QStringLiteral("user %1 is named twice").arg(user.name));
        // Because repeated tokens are refused, match can find at most one user for a token.
        if (tokens.contains(user.token))
            return bad(QStringLiteral("the token is another user's too"));
        names.insert(user.name);
        tokens.insert(user.token);
        users->m_users.append(user);
    }
    return true;
}

bool BoardUsers::readFile(const QString& path, BoardUsers* users, QString* error)
{
    const QString what = QStringLiteral("access token file %1").arg(path);
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = what + QStringLiteral(" does not exist");
        return false;
    }
    if (!info.isFile()) {
        *error = what + QStringLiteral(" is not a regular file");
        return false;
    }
    // Any group or other read or write bit refuses the file. Mode 640 fails on group read, while
    // 600 passes.
    const QFile::Permissions shared = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    if (info.permissions() & shared) {
        *error = what + QStringLiteral(" is readable or writable by others than its owner; refused "
                                       "(make it owner-only: chmod 600 %1)")
                            .arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = what + QStringLiteral(" cannot be read: ") + file.errorString();
        return false;
    }
    // Reading one byte past the cap tells an oversized file apart from one of exactly
    // maxFileBytes, without reading all of it.
    const QByteArray content = file.read(maxFileBytes + 1);
    if (content.size() > maxFileBytes) {
        *error = what + QStringLiteral(" is larger than %1 KiB").arg(maxFileBytes / 1024);
        return false;
    }
    QString why;
    if (!parse(content, users, &why)) {
        *error = what + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}
