// The reference of bench/startup: the smallest Qt Widgets program of ours that shows one window. It writes
// "minimal: painted" to standard error at the first paint of its window.
#include <QApplication>
#include <QWidget>

#include <unistd.h>

namespace {

class Window : public QWidget
{
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (m_marked)
            return;
        m_marked = true;
        static const char mark[] = "minimal: painted\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, mark, sizeof mark - 1);
    }

private:
    bool m_marked = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(560, 680);
    window.show();
    return app.exec();
}
