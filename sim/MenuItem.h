#pragma once

#include <QByteArray>

// One line of the programming menu. An item with an empty character set is
// shown only (the clock).
struct MenuItem {
    QByteArray label;
    QByteArray value;
    QByteArray characters; // what Up and Down cycle through while editing
    int maxLength = 0;
};
