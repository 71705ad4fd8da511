#pragma once

#include <QIcon>

// The console's own icon (compiled in from data/icons/tavrix.svg).
QIcon appIcon();
