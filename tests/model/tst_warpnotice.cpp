#include "model/WarpMatrixParameter.h"
#include "tests/support/TestMain.h"

#include <QDataStream>

// The notice about dropped old warping data under the policy that start-up
// installs. The "shown once" flag lives for the process, so this executable
// holds nothing else and its steps run in order.
class TstWarpNotice : public QObject
{
    Q_OBJECT

    int m_notices = 0;
    bool m_slave = false;

    // The older matrix record: an ignored int, n = 1, one pair of doubles.
    void loadOldGrid()
    {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            out << qint32(0) << qint32(1) << 0.5 << 0.25;
        }
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_9);
        WarpMatrixParameter matrix;
        QTest::ignoreMessage(QtWarningMsg, "Old warping data is obsolete. All warping resetted.");
        matrix.load(in, 0x20201);
        QVERIFY(in.atEnd());
        QVERIFY(matrix.operations().isEmpty());
    }

private slots:
    void initTestCase()
    {
        WarpMatrixParameter::setOldFormatNoticeHook([this](const QString &, const QString &) { ++m_notices; });
    }

    void headlessAgentLoadNeverShows()
    {
        WarpMatrixParameter::setOldFormatNoticeAllowed(
                WarpMatrixParameter::startupNoticePolicy(true, [] { return false; }));
        loadOldGrid();
        loadOldGrid();
        QCOMPARE(m_notices, 0);
    }

    void slaveShowsNothingUntilItIsNoLongerOne()
    {
        WarpMatrixParameter::setOldFormatNoticeAllowed(
                WarpMatrixParameter::startupNoticePolicy(false, [this] { return m_slave; }));
        m_slave = true;
        loadOldGrid();
        QCOMPARE(m_notices, 0);
        // The role is asked at each notice, not fixed at start-up.
        m_slave = false;
        loadOldGrid();
        QCOMPARE(m_notices, 1);
    }

    void shownOncePerProcess()
    {
        // No network layer installed: an editor shows it, but only once.
        WarpMatrixParameter::setOldFormatNoticeAllowed(WarpMatrixParameter::startupNoticePolicy(false, {}));
        loadOldGrid();
        loadOldGrid();
        QCOMPARE(m_notices, 1);
    }
};

KORBO_TEST_GUILESS_MAIN(TstWarpNotice)
#include "tst_warpnotice.moc"
