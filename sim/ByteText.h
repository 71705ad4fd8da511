#pragma once

#include <QByteArray>

namespace ByteText {

// Bytes for a trace line: runs of printable ASCII in double quotes, every other
// byte (and '"' and '\') as two upper-case hex digits, tokens separated by one
// space. Example: 1B "[1aFIRE" 0D 0A
QByteArray readable(const QByteArray& bytes);

} // namespace ByteText
