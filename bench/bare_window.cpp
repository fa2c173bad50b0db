// The yardstick for start-up: a bare Qt window, a QMainWindow with a menu bar and a label in the program's own
// font (console/twips.cpp), on the same platform, printing the same line at its first paint as the program does
// under LOADPANEL_REPORT_SHOWN. startup_bench --program times it like the program; its arguments are ignored.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

#include <cstdio>

namespace {

class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            std::printf("loadpanel: window shown\n");
            std::fflush(stdout);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

QFont SongFont(double pointSize) {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSizeF(pointSize);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setFont(SongFont(9));
    window.menuBar()->addMenu(QStringLiteral("文件"))->addAction(QStringLiteral("退出"));
    window.setCentralWidget(new QLabel(QStringLiteral("电子负载 30W")));
    window.setFixedSize(866, 450);
    window.installEventFilter(new FirstPaint(&window));
    window.show();
    return QApplication::exec();
}
