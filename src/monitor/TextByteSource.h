#pragma once

#include <QtGlobal>

// The bytes behind a text window's text, readable from any thread: a search
// reads them on a worker while the window goes on showing them.
class TextByteSource {
public:
    virtual ~TextByteSource() = default;

    // Copies up to `length` bytes from `offset`; the number copied (fewer at
    // the end), or -1 when the read fails.
    virtual qint64 read(qint64 offset, char* into, qint64 length) const = 0;
};
