#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel root(QStringLiteral("FrameDesk"));
    root.resize(390, 844);
    root.show();
    return app.exec();
}
