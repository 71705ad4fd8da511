/*
 * Parses trimmed text into checked numbers. Each function returns false, leaving the output
 * unchanged, when the text is no number or is out of range.
 */
#include "ValueParsing.h"

#include <cmath>

bool ValueParsing::address(const QByteArray& text, int* value) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // Addresses run from 0 to 63.
    if (!ok || n < 0 || n > 63)
        return false;
    *value = n;
    return true;
}

bool ValueParsing::seconds(const QByteArray& text, double* value) {
    bool ok = false;
    const double s = text.trimmed().toDouble(&ok);
    // The finiteness check keeps out infinities and NaN; anything above 1e7 seconds is refused.
    if (!ok || !std::isfinite(s) || s < 0 || s > 1e7)
        return false;
    *value = s;
    return true;
}

bool ValueParsing::positive(const QByteArray& text, int* value) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < 1)
        return false;
    *value = n;
    return true;
}

bool ValueParsing::seed(const QByteArray& text, quint32* value) {
    bool ok = false;
    // Any value that fits in 32 bits is taken, including 0.
    const quint32 n = text.trimmed().toUInt(&ok);
    if (!ok)
        return false;
    *value = n;
    return true;
}
