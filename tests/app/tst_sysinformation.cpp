/*
 * Checks the system report and GPU records against a made-up /sys/class/drm tree, and checks that
 * the driver profile, the firewall rules and the power command report failure where they must.
 * SysInformation takes the tree's root folder as an argument, so the adapters of the machine
 * running the test do not affect the expected text. The power test swaps the system command for a
 * script that writes its arguments to a file, so nothing is really shut down.
 */
#include "app/PowerRequest.h"
#include "app/SettingsStore.h"
#include "app/SysInformation.h"
#include "platform/Firewall.h"
#include "platform/GpuInfo.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A QVERIFY that fails in here marks the test as failed but returns only from this helper, so the
// caller goes on. The file is closed on return, so its content is complete for whoever reads it
// next.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A small /sys/class/drm: an NVIDIA card with three connected outputs, an AMD
// card with memory, load and temperature, and an Intel card.
void makeDrm(const QString &root)
{
    writeFile(root + "/card0/device/vendor", "0x10de\n");
    writeFile(root + "/card0/device/device", "0x01c8\n");
    writeFile(root + "/card0/device/revision", "0xa1\n");
    // The connector folders sit beside the card folder, and the card0- prefix ties them to their
    // card.
    for (const char *c : {"DP-1", "DP-2", "HDMI-A-1"})
        writeFile(root + "/card0-" + c + "/status", "connected\n");
    writeFile(root + "/card0-DVI-D-1/status", "disconnected\n");
    writeFile(root + "/card1/device/vendor", "0x1002\n");
    writeFile(root + "/card1/device/device", "0x73bf\n");
    writeFile(root + "/card1/device/revision", "0xc1\n");
    // Bytes: 4 << 30 is 4 GiB, with 1 GiB of it in use.
    writeFile(root + "/card1/device/mem_info_vram_total", QByteArray::number(4ull << 30));
    writeFile(root + "/card1/device/mem_info_vram_used", QByteArray::number(1ull << 30));
    writeFile(root + "/card1/device/gpu_busy_percent", "37\n");
    // The sensor value is in thousandths of a degree, so 48000 is 48 degrees.
    writeFile(root + "/card1/device/hwmon/hwmon3/temp1_input", "48000\n");
    writeFile(root + "/card2/device/vendor", "0x8086\n");
    writeFile(root + "/card2/device/device", "0x9a49\n");
    writeFile(root + "/renderD128/dev", "226:128\n"); // not a card
}

} // namespace

class TstSysInformation : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;

private slots:
    void reportAndGpuRecordsFromDrm()
    {
        QTemporaryDir dir;
        makeDrm(dir.path());
        SysInformation info(dir.path());
        const QString text = info.text();
        QVERIFY(text.startsWith("OS: "));
        QVERIFY(text.contains("\nCPU: "));
        QVERIFY(text.contains(" sysmem: "));
        // The revision is printed in decimal: 0xa1 is 161. This card has no memory file and shows
        // 0 MB.
        QVERIFY(text.contains("Video sub-system:\n1) NVIDIA deviceId: 0x01c8 revision: 161 dedVidMem: 0 MB"));
        // 0xc1 is 193, and 4 GiB divided by 1 MiB gives 4096 MB.
        QVERIFY(text.contains("\n2) AMD deviceId: 0x73bf revision: 193 dedVidMem: 4096 MB, dedSysMem: 0 MB, "
                              "sharedSysMem: 0 MB\n"));
        QVERIFY(text.contains("\n3) Intel deviceId: 0x9a49"));
        // Three connected outputs of card 0, numbered from 1; the disconnected one is left out.
        QVERIFY(text.contains("   display 1 - DP-1 "));
        QVERIFY(text.contains("   display 3 - HDMI-A-1 "));
        QVERIFY(!text.contains("DVI-D-1"));
        QVERIFY(SysInformation::hasNvidiaAdapter());

        // The Intel card appears in the text but gets no record, so three adapters give two.
        QCOMPARE(info.gpuCount(), 2);
        QCOMPARE(info.gpus().at(0).kind, int(GpuRecord::Nvidia));
        QCOMPARE(info.gpus().at(1).kind, int(GpuRecord::Amd));
        // The record holds kilobytes: 4 GiB is 4 << 20 of them.
        QCOMPARE(info.gpus().at(1).memoryKb, std::uint64_t(4ull << 20));

        info.updateGpuStats();
        // Copied after the update, so it holds the fresh values: 1 GiB used of 4 GiB is 25
        // percent.
        const GpuRecord amd = info.gpus().at(1);
        QCOMPARE(amd.memoryUsedPercent, 25.0);
        QVERIFY(amd.memoryUsedKnown);
        QCOMPARE(amd.coreLoad, 37.0);
        QCOMPARE(amd.temperature, 48.0);
    }

    void noAdaptersGivesEmptyVideoSection()
    {
        QTemporaryDir dir;
        SysInformation info(dir.path());
        QVERIFY(info.text().contains("Video sub-system:\n"));
        QCOMPARE(info.gpuCount(), 0);
        info.updateGpuStats(); // tries to collect again, finds nothing
        QCOMPARE(info.gpuCount(), 0);
    }

    void driverProfileAndFirewallNeverReportSuccess()
    {
        // Registered before the call because QTest fails the test if the message never comes.
        QTest::ignoreMessage(QtDebugMsg, "Cannot NVidia API initialize.");
        QVERIFY(!applyNvidiaPowerProfile(false));
        QVERIFY(!applyNvidiaPowerProfile(true)); // silent the second time

        // The warning has to name both rules and the program path, so a user can add the rules by
        // hand.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"KORBO-out\" and \"KORBO-in\" for /opt/k/Korbo2Vuze"));
        QVERIFY(!Firewall::addRules("KORBO", "/opt/k/Korbo2Vuze"));
    }

    // The system command runs only when ALLOW_REMOTE_POWER is true; a script
    // stands in for systemctl and records its arguments.
    void powerActionNeedsTheSetting()
    {
        QTemporaryDir dir;
        const QString record = dir.filePath("args.txt");
        const QString script = dir.filePath("fake-systemctl");
        // The script appends one line per run, so the file keeps both the number and the order of
        // the commands.
        writeFile(script, QString("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(record).toUtf8());
        // A newly written file has no execute permission, and the script could not be started
        // without it.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        auto store = SettingsStore::instance();
        store->remove("ALLOW_REMOTE_POWER");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
        // The first flag asks for a restart and the second for power off. A restart is asked for
        // here, but the setting is absent.
        QVERIFY(!runRequestedPowerAction(true, false, *store, script));
        QVERIFY(!runRequestedPowerAction(false, false, *store, script));

        store->setValue("ALLOW_REMOTE_POWER", true);
        QVERIFY(runRequestedPowerAction(false, true, *store, script));
        // The command runs in its own process, so its effect is waited for and not expected at
        // once.
        QTRY_VERIFY(QFile::exists(record));
        // The shell creates the file before it writes to it, so the size is polled as well:
        // "poweroff" and a line break are 9 bytes.
        QTRY_COMPARE(QFile(record).size(), qint64(9));
        QVERIFY(runRequestedPowerAction(true, true, *store, script)); // restart wins
        // Another 7 bytes for "reboot" and its line break make 16.
        QTRY_COMPARE(QFile(record).size(), qint64(16));
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("poweroff\nreboot\n"));
        store->remove("ALLOW_REMOTE_POWER");
    }
};

KORBO_TEST_GUI_MAIN(TstSysInformation)
#include "tst_sysinformation.moc"
