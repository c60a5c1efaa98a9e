#include "app/KorboApplication.h"

#include "app/StartOptions.h"

#include <QCommandLineParser>
#include <QIcon>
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

void KorboApplication::quitWithoutConfirmation(QObject *mainWindow)
{
    m_noQuitConfirm.store(true);
    if (mainWindow)
        QMetaObject::invokeMethod(mainWindow, "close", Qt::AutoConnection);
}

KorboApplication *KorboApplication::instance()
{
    return qobject_cast<KorboApplication *>(QCoreApplication::instance());
}
