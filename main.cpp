#include "app/AppInfo.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    qputenv("QT_HASH_SEED", "0");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(AppInfo::organization);
    QApplication::setApplicationName(AppInfo::applicationName);
    QApplication::setApplicationVersion(AppInfo::version);

    QMainWindow window;
    window.setWindowTitle(AppInfo::mainWindowTitle);
    window.show();
    return app.exec();
}
