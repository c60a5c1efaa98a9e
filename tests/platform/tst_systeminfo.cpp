// The processor line of the system report: the parser on captured cpuinfo
// texts, and the real /proc/cpuinfo, whose reported size of 0 must not end
// the reading before it starts.
#include "platform/SystemInfo.h"
#include "tests/support/TestMain.h"

#include <QFileInfo>

class TstSystemInfo : public QObject
{
    Q_OBJECT
private slots:
    void parser_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("brand");
        // Captured from x86 machines (tabs before the colon, as the kernel writes them).
        QTest::newRow("x86")
            << QByteArray("processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 167\n"
                          "model name\t: Intel(R) Xeon(R) Processor\nstepping\t: 1\n\n"
                          "processor\t: 1\nmodel name\t: Intel(R) Xeon(R) Processor\n")
            << "Intel(R) Xeon(R) Processor";
        QTest::newRow("amd, trailing blanks")
            << QByteArray("processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel\t\t: 33\n"
                          "model name\t: AMD Ryzen 7 5800X 8-Core Processor             \n")
            << "AMD Ryzen 7 5800X 8-Core Processor";
        // "model" alone is not the name, and an empty name is skipped.
        QTest::newRow("empty first name")
            << QByteArray("model\t\t: 33\nmodel name\t:\nmodel name\t: Second\n") << "Second";
        // ARM kernels write no model name.
        QTest::newRow("arm") << QByteArray("processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void parser()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, brand);
        QCOMPARE(SystemInfo::cpuBrandFromCpuInfo(text), brand);
    }

    void realProcessorLine()
    {
        // The kernel reports no size for the file; it is read all the same.
        QCOMPARE(QFileInfo(QStringLiteral("/proc/cpuinfo")).size(), qint64(0));
        const QByteArray text = SystemInfo::readKernelFile(QStringLiteral("/proc/cpuinfo"), 1 << 20);
        QVERIFY(text.startsWith("processor"));
        if (!text.contains("model name"))
            QSKIP("this machine's kernel writes no model name");
        QVERIFY(!SystemInfo::cpuBrand().isEmpty());
        QCOMPARE(SystemInfo::cpuBrand(), SystemInfo::cpuBrandFromCpuInfo(text));
        // Bounded: a cut file gives what it holds.
        QCOMPARE(SystemInfo::readKernelFile(QStringLiteral("/proc/cpuinfo"), 5), QByteArray("proce"));
        QVERIFY(SystemInfo::readKernelFile(QStringLiteral("/proc/no-such-file"), 100).isEmpty());
    }
};

KORBO_TEST_GUILESS_MAIN(TstSystemInfo)
#include "tst_systeminfo.moc"
