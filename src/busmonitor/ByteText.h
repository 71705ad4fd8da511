#pragma once

#include <QByteArray>

namespace ByteText {

// Bytes for a trace line: runs of printable ASCII in double quotes, every other
// byte (and '"' and '\') as two upper-case hex digits, tokens separated by one
// space. Example: 1B "[1aFIRE" 0D 0A
QByteArray readable(const QByteArray& bytes);

// The bytes of a readable text, read from `text` up to its end or up to two
// blanks outside quotes (where a trace line's comment begins). False for
// anything that is neither a quoted run nor two hex digits.
bool bytes(const QByteArray& text, QByteArray* out);

} // namespace ByteText
