// A minimal Qt Widgets window that reports its first paint and quits: the
// baseline for bench_startup_paint.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>

class FirstPaintLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (!m_reported) {
            m_reported = true;
            std::printf("first-paint\n");
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
    }

private:
    bool m_reported = false;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FirstPaintLabel window(QStringLiteral("Tarnwick"));
    window.resize(1024, 750);
    window.show();
    return app.exec();
}
