#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorlane Browser"));
    QMainWindow window;
    window.resize(1024, 768);
    window.setWindowTitle(QStringLiteral("Vorlane Browser"));
    window.show();
    return app.exec();
}
