// The desk at the program's start: the input port opens while the start
// project's control addresses are still to be built. A value sent the
// moment the port has bound its socket (from the reader thread's own log
// line, before it reads a datagram) waits for them and lands on the slice
// it names. The real main window, started with a project file as the
// command line gives it.
#include "model/Area.h"
#include "model/BezierBasis.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/WarpOperationFactory.h"
#include "app/SettingsStore.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace {

// Filled before the window starts; read by the log handler in the reader
// thread.
int senderFd = -1;
sockaddr_in portAddress{};
QByteArray datagram;
std::atomic<bool> sent{false};
QtMessageHandler previousHandler = nullptr;

// The reader logs that it listens right after its bind: the value goes out
// then, through a plain socket (this runs in the reader thread).
void sendWhenListening(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!sent.load() && message.contains(QLatin1String("OSC listining is started on"))) {
        ::sendto(senderFd, datagram.constData(), size_t(datagram.size()), 0,
                 reinterpret_cast<const sockaddr *>(&portAddress), sizeof portAddress);
        sent.store(true);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

class TstDeskAtStart : public QObject
{
    Q_OBJECT

private slots:
    void aValueSentAsThePortOpensLands()
    {
        TempXdg xdg;
        initEditorApplication();
        BezierBasis::initBezierBasisTable();
        registerProcessorPrototypes();
        registerWarpOperations();
        ProjectHistory::install();
        const quint16 port = freeUdpPort();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), port);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("start.kbo"));
        QVERIFY(writeSliceGridProject(file, 2, 1));

        senderFd = ::socket(AF_INET, SOCK_DGRAM, 0);
        QVERIFY(senderFd >= 0);
        portAddress.sin_family = AF_INET;
        portAddress.sin_port = htons(port);
        portAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        datagram = OscDatagram::oscMessage("/korbo/project/slice2/opacity", 0.3);
        previousHandler = qInstallMessageHandler(sendWhenListening);

        MessageBoxAnswerer boxes;
        {
            EditorWindow editor(QString(), file);
            QVERIFY(editor.start());
            Project *project = editor.project();
            QTRY_VERIFY_WITH_TIMEOUT(sent.load(), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(project->areas().size(), 2, 30000);
            Area *second = project->areas().at(1);
            QTRY_VERIFY_WITH_TIMEOUT(qAbs(second->opacityParameter()->toDouble() - 0.3) < 1e-4, 20000);
            QCOMPARE(project->areas().at(0)->opacityParameter()->toDouble(), 1.0);
        }
        qInstallMessageHandler(previousHandler);
        ::close(senderFd);
    }
};

KORBO_TEST_GUI_MAIN(TstDeskAtStart)
#include "tst_deskatstart.moc"
