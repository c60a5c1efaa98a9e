// The network link dialog: the recent links it takes out of the hub's start
// parameters and writes back (the link in use first, after Add and Cancel
// alike), the cache time, and the record and options it gives the caller.
#include "widgets/OpenLinkForm.h"

#include "app/WorkContext.h"
#include "sources/CapDeviceInfo.h"

#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace {

QString key(int index)
{
    return QStringLiteral("LATEST_MRL_%1").arg(index);
}

// The stored links in index order, up to the first gap.
QStringList storedLinks(WorkContext &context)
{
    QStringList links;
    for (int i = 0; context.startParameters().contains(key(i)); ++i)
        links << context.startParameters().value(key(i));
    return links;
}

void store(WorkContext &context, const QStringList &links)
{
    for (int i = 0; i < links.size(); ++i)
        context.startParameters().insert(key(i), links.at(i));
}

QStringList listed(OpenLinkForm &dialog)
{
    QStringList items;
    for (int i = 0; i < dialog.linkBox()->count(); ++i)
        items << dialog.linkBox()->itemText(i);
    return items;
}

// Runs the dialog and presses one of its buttons.
int press(OpenLinkForm &dialog, const char *button)
{
    QTimer::singleShot(0, &dialog, [&dialog, button] {
        dialog.findChild<QPushButton *>(QString::fromLatin1(button))->click();
    });
    return dialog.exec();
}

} // namespace

class TestOpenLinkForm : public QObject
{
    Q_OBJECT
    // The hub reads its start parameters from the settings: never the user's.
    TempXdg m_xdg;
private slots:
    void firstUseStoresAnEmptyLink();
    void recentLinksMoveToTheTop();
    void twentyPlusOne();
    void recordCachingAndOptions();
};

void TestOpenLinkForm::firstUseStoresAnEmptyLink()
{
    WorkContext context;
    {
        OpenLinkForm dialog(&context, nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Media source"));
        QCOMPARE(dialog.linkBox()->count(), 0);
        QCOMPARE(press(dialog, "pushButtonCancel"), 0);
    }
    QCOMPARE(storedLinks(context), QStringList{QString()});
    QCOMPARE(context.startParameters().value(QStringLiteral("NETWORK-CACHING")), QStringLiteral("1000"));
    OpenLinkForm again(&context, nullptr);
    QCOMPARE(listed(again), QStringList{QString()});
}

void TestOpenLinkForm::recentLinksMoveToTheTop()
{
    WorkContext context;
    const QStringList links{"rtsp://a/1", "rtsp://b/2", "rtsp://c/3"};
    store(context, links);
    {
        OpenLinkForm dialog(&context, nullptr);
        QCOMPARE(listed(dialog), links);
        // Taken out of the map while the dialog is open.
        QVERIFY(!context.startParameters().contains(key(0)));
        QCOMPARE(dialog.linkBox()->currentText(), links.at(0));
        // Typing a link already listed: moved up, not doubled.
        dialog.linkBox()->setEditText(QStringLiteral("rtsp://b/2"));
        QCOMPARE(press(dialog, "pushButtonSave"), 1);
    }
    QCOMPARE(storedLinks(context), (QStringList{"rtsp://b/2", "rtsp://a/1", "rtsp://c/3"}));
    {
        // Picking the third and cancelling still moves it up.
        OpenLinkForm dialog(&context, nullptr);
        dialog.linkBox()->setCurrentIndex(2);
        QCOMPARE(press(dialog, "pushButtonCancel"), 0);
    }
    QCOMPARE(storedLinks(context), (QStringList{"rtsp://c/3", "rtsp://b/2", "rtsp://a/1"}));
}

void TestOpenLinkForm::twentyPlusOne()
{
    WorkContext context;
    QStringList links;
    for (int i = 0; i < 20; ++i)
        links << QStringLiteral("udp://127.0.0.1:%1").arg(5000 + i);
    store(context, links);
    {
        OpenLinkForm dialog(&context, nullptr);
        QCOMPARE(dialog.linkBox()->count(), 20);
        dialog.linkBox()->setEditText(QStringLiteral("srt://new:1"));
    }
    // All 21 are written, the new one first.
    const QStringList written = storedLinks(context);
    QCOMPARE(written.size(), 21);
    QCOMPARE(written.first(), QStringLiteral("srt://new:1"));
    QCOMPARE(written.mid(1), links);
    // The next opening reads the first 20: the oldest drops out.
    OpenLinkForm dialog(&context, nullptr);
    QCOMPARE(listed(dialog), QStringList{QStringLiteral("srt://new:1")} + links.mid(0, 19));
}

void TestOpenLinkForm::recordCachingAndOptions()
{
    WorkContext context;
    context.startParameters().insert(QStringLiteral("NETWORK-CACHING"), QStringLiteral("2500"));
    {
        OpenLinkForm dialog(&context, nullptr);
        QCOMPARE(dialog.cachingBox()->value(), 2500);
        QVERIFY(dialog.cacheBox()->isChecked());
        dialog.linkBox()->setEditText(QStringLiteral("rtsp://cam/live"));
        CapDeviceInfo info = dialog.deviceInfo();
        QCOMPARE(info.kind, 5);
        QCOMPARE(info.name, QStringLiteral("rtsp://cam/live"));
        QCOMPARE(info.path, QString());
        QCOMPARE(info.width, 0);
        QCOMPARE(info.frameRate, 25.0f);
        QCOMPARE(info.networkCaching, 2500.0f);
        QCOMPARE(info.deviceUrl(), QStringLiteral("rtsp://cam/live"));
        dialog.cacheBox()->setChecked(false);
        QCOMPARE(dialog.deviceInfo().networkCaching, -1.0f);
    }
    // Stored either way; the check box is not.
    QCOMPARE(context.startParameters().value(QStringLiteral("NETWORK-CACHING")), QStringLiteral("2500"));
    {
        OpenLinkForm dialog(&context, nullptr);
        QVERIFY(dialog.cacheBox()->isChecked());
    }
    // Not a number: the spin box's minimum.
    context.startParameters().insert(QStringLiteral("NETWORK-CACHING"), QStringLiteral("lots"));
    {
        OpenLinkForm dialog(&context, nullptr);
        QCOMPARE(dialog.cachingBox()->value(), 300);
    }
    const QVariantHash format = OpenLinkForm::ffmpegOptions().value(QStringLiteral("avformat")).toHash();
    QCOMPARE(OpenLinkForm::ffmpegOptions().size(), 1);
    QCOMPARE(format, (QVariantHash{{QStringLiteral("overrun_nonfatal"), QStringLiteral("1")},
                                   {QStringLiteral("fifo_size"), QStringLiteral("8192")}}));
}

KORBO_TEST_GUI_MAIN(TestOpenLinkForm)
#include "tst_openlinkform.moc"
