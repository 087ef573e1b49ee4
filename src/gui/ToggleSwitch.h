#pragma once

#include <QAbstractButton>

namespace veltrano {

// A two-state on/off switch without text: a rounded track with a knob that sits right (and the track coloured)
// when on. It changes state on a left click, or on the space bar while it has the keyboard focus, and reports
// every change through toggled(bool).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

} // namespace veltrano
