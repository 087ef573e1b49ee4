/*
 * Draws a checkable button as a rounded track with a round knob, working only from the button's
 * current state and palette. The base class handles clicks and keys and keeps the checked, down
 * and focus states that paintEvent reads, so nothing is stored here. All measures derive from the
 * widget's rectangle, which the fixed size policy holds at sizeHint.
 */
#include "gui/ToggleSwitch.h"

#include <QPainter>
#include <QPainterPath>

namespace veltrano {

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    return QSize(52, 26);
}

QSize ToggleSwitch::minimumSizeHint() const
{
    return sizeHint();
}

bool ToggleSwitch::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Leave room for the focus frame around the track.
    const QRectF track = QRectF(rect()).adjusted(3, 3, -3, -3);
    const qreal radius = track.height() / 2;
    const QPalette &pal = palette();

    // The disabled colour replaces the green too, so on a disabled switch only the knob's side
    // tells on from off.
    QColor trackColour = isChecked() ? QColor(0x2e, 0x9d, 0x4f) : pal.color(QPalette::Mid);
    if (!isEnabled())
        trackColour = pal.color(QPalette::Disabled, QPalette::Mid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, radius, radius);

    const qreal margin = 2;
    const qreal knobSize = track.height() - 2 * margin;
    // At 52 by 26 the track spans x 3 to 49 and is 20 high, so the knob is 16 wide and starts at
    // 31 when on, 5 when off.
    const qreal knobX = isChecked() ? track.right() - margin - knobSize : track.left() + margin;
    const QRectF knob(knobX, track.top() + margin, knobSize, knobSize);
    painter.setBrush(isDown() ? pal.color(QPalette::Midlight) : pal.color(QPalette::Base));
    painter.drawEllipse(knob);

    if (hasFocus()) {
        QPen focusPen(pal.color(QPalette::Highlight));
        focusPen.setWidthF(1.5);
        painter.setPen(focusPen);
        painter.setBrush(Qt::NoBrush);
        // The 1.5 wide pen is centred on this outline, so it covers 0.25 to 1.75 from the edge:
        // neither clipped nor touching the track at 3.
        const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    }
}

} // namespace veltrano
