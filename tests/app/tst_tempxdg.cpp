#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QSettings>
#include <QStandardPaths>

// The fixture every settings and log test stands on: it must really move the
// per-user folders away from the user's own.
class TstTempXdg : public QObject
{
    Q_OBJECT
private slots:
    void redirectsUserFolders()
    {
        QString before = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        {
            TempXdg xdg;
            QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                     xdg.configHome());
            QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                        .startsWith(xdg.dataHome()));
            QSettings s(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
            QVERIFY(s.fileName().startsWith(xdg.configHome()));
        }
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), before);
    }
};

KORBO_TEST_GUILESS_MAIN(TstTempXdg)
#include "tst_tempxdg.moc"
