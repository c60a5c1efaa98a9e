/*
 * Checks that the dialog for the two instance ids writes to the settings store only when it is
 * accepted. Each test first queues an action with whenShown and then calls MachineIDDialog::run,
 * which blocks until that action closes the dialog. The order matters, because nothing after run()
 * executes while the dialog is open.
 */
#include "app/SettingsStore.h"
#include "network/MachineIDDialog.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QtTest>

#include <functional>

namespace {

const QString programKey = QStringLiteral("KorboNetworkEntityUuid");
const QString observerKey = QStringLiteral("ObserverNetworkEntityUuid");

// Acts on the modal dialog once it is shown.
void whenShown(std::function<void(MachineIDDialog *)> act)
{
    // The zero timer fires only when an event loop runs, which here is the dialog's own; until the
    // dialog is the active modal widget, the action queues itself again.
    QTimer::singleShot(0, [act] {
        auto *dialog = qobject_cast<MachineIDDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            whenShown(act);
            return;
        }
        act(dialog);
    });
}

} // namespace

class TestMachineIdDialog : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;

private slots:
    void generateThenCancelChangesNothing()
    {
        auto store = SettingsStore::instance();
        const QUuid program = QUuid::createUuid();
        store->setValue(programKey, program);
        // Starting without the key lets the last check tell a cancelled dialog from one that
        // stored the generated id.
        store->remove(observerKey);
        QString shownProgram;
        whenShown([&](MachineIDDialog *d) {
            shownProgram = d->programId();
            d->findChild<QPushButton *>(QStringLiteral("pushButton_korbo"))->click();
            d->findChild<QPushButton *>(QStringLiteral("pushButton_obs"))->click();
            QVERIFY(QUuid::fromString(d->programId()) != program);
            QVERIFY(!QUuid::fromString(d->observerId()).isNull());
            d->reject();
        });
        QVERIFY(!MachineIDDialog::run(nullptr));
        QCOMPARE(shownProgram, program.toString());
        QCOMPARE(store->value(programKey).toUuid(), program);
        QVERIFY(!store->contains(observerKey));
    }

    void okStoresBothIdsAndTextThatIsNoUuidAsNull()
    {
        auto store = SettingsStore::instance();
        const QUuid observer = QUuid::createUuid();
        whenShown([&](MachineIDDialog *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Instance's ID"));
            d->findChild<QLineEdit *>(QStringLiteral("lineEditKorbo"))->setText(QStringLiteral("not an id"));
            d->findChild<QLineEdit *>(QStringLiteral("lineEdit_Obs"))->setText(observer.toString());
            d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        QVERIFY(MachineIDDialog::run(nullptr));
        QVERIFY(store->contains(programKey));
        // The text does not parse, so a null id is stored; the key itself still exists.
        QVERIFY(store->value(programKey).toUuid().isNull());
        QCOMPARE(store->value(observerKey).toUuid(), observer);
    }
};

KORBO_TEST_GUI_MAIN(TestMachineIdDialog)
#include "tst_machineiddialog.moc"
