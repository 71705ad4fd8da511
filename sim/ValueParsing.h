#pragma once

#include <QByteArray>

// Number readers shared by the command line and the script.
namespace ValueParsing {
bool address(const QByteArray& text, int* value);      // 0..63
bool seconds(const QByteArray& text, double* value);   // >= 0, decimals allowed
bool positive(const QByteArray& text, int* value);     // >= 1
bool seed(const QByteArray& text, quint32* value);
} // namespace ValueParsing
