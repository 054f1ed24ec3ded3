#pragma once

#include <QObject>

class QLineEdit;
class QScrollBar;

namespace kavetra {

// The navigator under the record view: the scroll bar that picks a record, the counter beside
// it, and the record keys (Left/Right, Page Up/Down, Home/End), which work wherever the focus
// is once the navigator filters the keys of the view's controls.
class RecordNavigator : public QObject {
    Q_OBJECT
public:
    // The scroll bar and the counter belong to the view; the navigator drives them.
    RecordNavigator(QScrollBar& bar, QLineEdit& counter, QObject* parent = nullptr);

    // The maximum as set (0 for an empty load; the scroll bar itself keeps 1).
    int maximum() const { return m_maximum; }
    void setMaximum(int maximum);
    int position() const;
    // Sets the position without telling (the caller shows the record itself).
    void setPositionQuietly(int n);
    // Back to 1 of 0, without telling.
    void reset();

    // Moves to record n (kept within the records); changed() follows, also when n is the
    // position already.
    void moveTo(int n);
    // Left/Right, Page Up/Down (100 records), Home/End: true when the key was one of them.
    bool step(int key);

    void setCounter(int position, int maximum);
    void clearCounter();

signals:
    // The user or moveTo picked a record: the view shows it.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollBar& m_bar;
    QLineEdit& m_counter;
    int m_maximum = 0;
};

} // namespace kavetra
