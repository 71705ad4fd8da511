/*
 * A fixed-size About window laid out in twips through Layout: a gradient banner drawn in code with
 * a name and two caption lines over it, a boxed rule, then a column of the maker's details. The
 * constructor builds everything; nothing reacts to input.
 */
#include "frmLogo.h"

#include "Layout.h"

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace {

// The picture: a plain banner drawn here, so no image file is needed.
QPixmap banner(QSize size)
{
    // The pixmap is given the label's own size, so it fills the label without scaling.
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    // A diagonal gradient from the top-left to the bottom-right corner, from dark blue to a
    // lighter blue-green.
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0, 48, 112));
    gradient.setColorAt(1, QColor(0, 128, 160));
    painter.fillRect(pixmap.rect(), gradient);
    painter.setPen(Qt::white);
    painter.setFont(Layout::font(QStringLiteral("Arial"), 20, true));
    // The name is centred in the top half of the banner, which leaves the lower half for the
    // caption lines.
    painter.drawText(QRect(0, 0, size.width(), size.height() / 2), Qt::AlignCenter,
                     QStringLiteral("TAVRIX"));
    return pixmap;
}

QLabel* label(QWidget* parent, const QString& text, int top, bool bold)
{
    auto* result = new QLabel(text, parent);
    result->setFont(Layout::font(QStringLiteral("MS Sans Serif"), 9.75, bold));
    // Each label is 4080 twips wide and 240 high, with its left edge at 120 twips and its top
    // given by the caller.
    result->setGeometry(Layout::rect(120, top, 4080, 240));
    return result;
}

} // namespace

frmLogo::frmLogo(EditionProfile edition, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmLogo"));
    // The title is the edition's brand followed by a version suffix.
    setWindowTitle(Edition::brand(edition) + QStringLiteral(" V2.3"));
    setFixedSize(Layout::size(4305, 3570));

    auto* picture = new QLabel(this);
    // The picture is 1920 twips high, so the caption lines at 1200 and 1440 lie over it.
    picture->setGeometry(Layout::rect(0, 0, 4320, 1920));
    picture->setPixmap(banner(picture->size()));

    for (QLabel* line : {label(this, QStringLiteral("Zelmora Monitor Version 2.0b"), 1200, false),
                         label(this, QStringLiteral("Bus supervision console for field units"), 1440,
                               false)}) {
        // White text on a transparent background lets the banner show through behind the caption
        // lines.
        line->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    }

    auto* rule = new QFrame(this);
    rule->setFrameStyle(QFrame::Box | QFrame::Plain);
    rule->setGeometry(Layout::rect(0, 1800, 4305, 135));

    const QStringList maker = {
        QStringLiteral("Tavrix Systems Ltd."), QStringLiteral("12 Harbour Road"),
        QStringLiteral("Unit 4, Riverside Park"), QStringLiteral("Northport NP1 2AB"),
        QStringLiteral("Tel: +44 1234 567 890"), QStringLiteral("Fax: +44 1234 567 891")};
    // Each line sits 240 twips below the one before, starting at 2040: the sixth starts at 3240
    // and ends at 3480, inside the window's 3570.
    for (int i = 0; i < maker.size(); ++i)
        label(this, maker[i], 2040 + 240 * i, true);
}
