/*
 * Paints the program's icon in code, once for each listed size, so strokes and corners are
 * computed for that size.
 */
#include "gui/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>

namespace veltrano {

QIcon programIcon()
{
    QIcon icon;
    for (const int size : { 16, 22, 32, 48, 64 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1f, 0x5f, 0xa8));
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
        QPen pen(Qt::white);
        pen.setWidthF(size / 8.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // At size 16 the margin is 4, so the "V" runs (4,4), (8,12), (12,4) with a pen 2 wide.
        const qreal m = size * 0.25;
        painter.drawPolyline(QPolygonF({ QPointF(m, m), QPointF(size / 2.0, size - m), QPointF(size - m, m) }));
        // Ends the painting before the icon takes the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace veltrano
