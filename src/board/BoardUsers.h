#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Who may open the board, from its owner-only token file. Two forms:
//
//   one line, the token alone           the single access token of old: whoever
//                                       has it sees the board, read-only
//   user:token[:role] lines             a token per person; role "operator"
//                                       may acknowledge and shelve alarms
//                                       from the page, "viewer" (the default
//                                       when no role is given) only looks
//
// Roles sit in the same file as the tokens so that one owner-only file says
// everything about access and cannot disagree with a second one; a line
// without a role gives the lesser right. Blank lines and lines starting with
// # are passed over. User names are 1..64 of letters, digits and . _ @ -
// (they go into journals and onto the broker); a person's token has at least
// 16 characters. A file that breaks a rule is refused as a whole, naming the
// line, never its content.
class BoardUsers {
public:
    struct User {
        QString name; // empty: the single token's anonymous viewer
        QByteArray token;
        bool isOperator = false;
    };
    static constexpr qsizetype maxFileBytes = 64 * 1024;
    static constexpr int maxUsers = 1000;
    static constexpr qsizetype minTokenLength = 16;

    bool isEmpty() const { return m_users.isEmpty(); }
    const QList<User>& users() const { return m_users; }
    bool hasOperators() const;

    // The user whose token `given` is, or null. Every token is compared, each
    // in a time that does not tell how much of it was right.
    const User* match(const QByteArray& given) const;

    // The file's content read as above. False with the reason in `error`.
    static bool parse(const QByteArray& content, BoardUsers* users, QString* error);
    // The file at `path`: a regular file that neither its group nor others
    // may read or write, then parse(). False with the reason in `error`.
    static bool readFile(const QString& path, BoardUsers* users, QString* error);

private:
    QList<User> m_users;
};
