#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace widgets {

// A row of exclusive segments, as a macOS-style segmented control: each segment has a label and
// a tag equal to its index. `segmentLabels` can be set from an interface resource.
class SegmentedControl : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QStringList segmentLabels READ segmentLabels WRITE setSegmentLabels)
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    QStringList segmentLabels() const;
    void setSegmentLabels(const QStringList& labels);
    int segmentCount() const;
    void setLabel(const QString& label, int segment);
    QString labelForSegment(int segment) const;

    int selectedSegment() const; // -1 when none
    void setSelectedSegment(int segment);
    // Selects the segment with the tag; answers false when there is none.
    bool selectSegmentWithTag(int tag);
    // The button of a segment, or none. Like a group of radio buttons, the control is one stop of Tab, at
    // its selected segment; the arrow keys move to the neighbouring segment and select it.
    QAbstractButton* segmentButton(int segment) const;

Q_SIGNALS:
    // A user picked a segment, with a click or an accessible action (not sent for selections made in code).
    void segmentActivated(int segment);

private:
    void updateFocusStop();

    QHBoxLayout* m_layout = nullptr;
    QButtonGroup* m_group = nullptr;
    QList<QToolButton*> m_buttons;
    bool m_selectingInCode = false;
    // The segment whose toggle was reported in this turn of the event loop (-1 for none).
    int m_toggledSegment = -1;
};

} // namespace widgets
