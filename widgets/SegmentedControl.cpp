#include "widgets/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QScopedValueRollback>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace widgets {

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    // A segment is picked by a click, or by assistive technology's action, which only toggles it: each
    // reaches segmentActivated once. A click toggles first and then reports the click, which is then no
    // second pick; a click on the selected segment toggles nothing and is reported as a pick of it.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int segment, bool checked) {
        if (!checked || m_selectingInCode)
            return;
        m_toggledSegment = segment;
        QMetaObject::invokeMethod(
            this, [this] { m_toggledSegment = -1; }, Qt::QueuedConnection);
        Q_EMIT segmentActivated(segment);
    });
    connect(m_group, &QButtonGroup::idClicked, this, [this](int segment) {
        if (std::exchange(m_toggledSegment, -1) != segment)
            Q_EMIT segmentActivated(segment);
    });
    setStyleSheet(QStringLiteral("QToolButton { padding: 3px 10px; border: 1px solid palette(mid); "
                                 "background: palette(button); }"
                                 "QToolButton:checked { background: palette(highlight); "
                                 "color: palette(highlighted-text); }"
                                 // The style sheet's border replaces the style's focus frame.
                                 "QToolButton:focus { border: 1px solid palette(text); }"));
    connect(m_group, &QButtonGroup::idToggled, this, [this] { updateFocusStop(); });
}

// Like a group of radio buttons, the control is one stop of Tab, at its selected segment.
void SegmentedControl::updateFocusStop()
{
    const int selected = std::max(0, selectedSegment());
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setFocusPolicy(i == selected ? Qt::TabFocus : Qt::NoFocus);
}

QStringList SegmentedControl::segmentLabels() const
{
    QStringList labels;
    for (QToolButton* b : m_buttons)
        labels.append(b->text());
    return labels;
}

void SegmentedControl::setSegmentLabels(const QStringList& labels)
{
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(labels[i]);
        button->setAccessibleName(labels[i]);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_group->addButton(button, i);
        m_layout->addWidget(button);
        m_buttons.append(button);
    }
    updateFocusStop();
}

int SegmentedControl::segmentCount() const
{
    return int(m_buttons.size());
}

void SegmentedControl::setLabel(const QString& label, int segment)
{
    if (segment < 0 || segment >= m_buttons.size())
        return;
    m_buttons[segment]->setText(label);
    m_buttons[segment]->setAccessibleName(label);
}

QString SegmentedControl::labelForSegment(int segment) const
{
    return segment >= 0 && segment < m_buttons.size() ? m_buttons[segment]->text() : QString();
}

int SegmentedControl::selectedSegment() const
{
    return m_group->checkedId();
}

void SegmentedControl::setSelectedSegment(int segment)
{
    const QScopedValueRollback<bool> inCode(m_selectingInCode, true);
    if (segment >= 0 && segment < m_buttons.size())
        m_buttons[segment]->setChecked(true);
}

QAbstractButton* SegmentedControl::segmentButton(int segment) const
{
    return segment >= 0 && segment < m_buttons.size() ? m_buttons[segment] : nullptr;
}

bool SegmentedControl::selectSegmentWithTag(int tag)
{
    if (tag < 0 || tag >= m_buttons.size())
        return false;
    setSelectedSegment(tag);
    return true;
}

} // namespace widgets
