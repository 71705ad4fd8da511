#pragma once

#include "link/EditionProfile.h"

#include <QWidget>

// The About window: the version and the maker. No behaviour of its own.
class frmLogo : public QWidget {
    Q_OBJECT
public:
    explicit frmLogo(EditionProfile edition, QWidget* parent = nullptr);
};
