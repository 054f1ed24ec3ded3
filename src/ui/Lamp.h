#pragma once

#include "core/view/RecordViewRules.h"

#include <QColor>
#include <QWidget>

namespace kavetra {

QColor toQColor(Rgb rgb);

// A small solid rectangle with a thin black border whose fill tells a state.
class Lamp : public QWidget {
    Q_OBJECT
public:
    explicit Lamp(QWidget* parent = nullptr);

    void setColour(const QColor& colour);
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour = toQColor(colours::lampUnknown);
};

} // namespace kavetra
