/*
 * Feeds Qt's platform-plugin entry points a drag of local file URLs, then a drop only if the last
 * move was accepted.
 */
#include "tests/support/WindowDrop.h"

#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

bool WindowDrop::dropFiles(QWindow *onto, const QStringList &files, const QPoint &from, const QPoint &to, int gapMs)
{
    if (!onto)
        return false;
    QList<QUrl> urls;
    for (const QString &file : files)
        urls << QUrl::fromLocalFile(file);
    QMimeData mime;
    mime.setUrls(urls);
    constexpr int Steps = 6;
    bool accepted = false;
    for (int step = 0; step <= Steps; ++step) {
        // Step 0 is exactly from and step 6 exactly to: x from 10 to 40 gives 15 at step 1.
        const QPoint p = from + (to - from) * step / Steps;
        // Each answer replaces the one before, so only the one at to counts.
        accepted = QWindowSystemInterface::handleDrag(onto, &mime, p, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier)
                       .isAccepted();
        QTest::qWait(gapMs);
    }
    if (!accepted)
        return false;
    return QWindowSystemInterface::handleDrop(onto, &mime, to, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier)
        .isAccepted();
}
