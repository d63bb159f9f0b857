#pragma once

#include <QPointer>
#include <QWidget>

class FWInstallManager;

// The content view of the manager window. When it is moved into a window it gives the window, every view
// of the window's content and itself the dark appearance. Dragging its background moves the window
// (through the window manager where the platform offers that, else by hand), which a frameless window
// needs; the window reports that move as a user move.
class FWInstallManagerView : public QWidget
{
    Q_OBJECT
public:
    explicit FWInstallManagerView(QWidget* parent = nullptr);

    // Gives the view and every view below it (parent before children) the dark appearance.
    static void setAppearanceForView(QWidget* view);

    FWInstallManager* installManager() const { return m_installManager; }
    void setInstallManager(FWInstallManager* manager) { m_installManager = manager; }

    // Call after the view was placed in a window.
    void viewDidMoveToWindow();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FWInstallManager* m_installManager = nullptr; // not owned; nothing reads it
    QPoint m_dragOffset;
    bool m_dragging = false;
};
