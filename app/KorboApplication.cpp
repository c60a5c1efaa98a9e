#include "app/KorboApplication.h"

#include "app/LogCategory.h"
#include "app/StartOptions.h"

#include <QCommandLineParser>
#include <QIcon>
#include <QPointer>
#include <QTextCodec>

KorboApplication::KorboApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/icon.ico")));
    QCommandLineParser parser;
    addCommandLineOptions(parser);
    // Standard processing: on an error it prints the parser's text and exits
    // with status 1.
    parser.process(arguments());
    m_noQuitConfirm.store(parser.isSet(QStringLiteral("noQuitConfirm")));
}

void KorboApplication::endWithoutConfirmation(QObject *mainWindow, EndRequest request)
{
    if (!mainWindow)
        return;
    const QPointer<QObject> window(mainWindow);
    QMetaObject::invokeMethod(
        this,
        [this, window, request] {
            if (!window)
                return;
            // A window already asking whether to close is inside its own
            // close: Qt returns from this one at once, without a close event.
            m_pendingEnd = request;
            m_closeWentAhead = false;
            m_endingUnasked.store(true);
            QMetaObject::invokeMethod(window.data(), "close", Qt::DirectConnection);
            m_endingUnasked.store(false);
            if (!m_closeWentAhead)
                qCDebug(lcMsg) << "The request to end the program cannot act now: the window is asking whether to close";
        },
        Qt::AutoConnection);
}

void KorboApplication::closeGoesAhead()
{
    if (!m_endingUnasked.load())
        return;
    m_closeWentAhead = true;
    if (m_pendingEnd == EndRequest::Restart)
        m_restartRequested.store(true);
    else if (m_pendingEnd == EndRequest::PowerOff)
        m_shutdownRequested.store(true);
}

KorboApplication *KorboApplication::instance()
{
    return qobject_cast<KorboApplication *>(QCoreApplication::instance());
}
