/*
 * Deletes buffers in whichever context of the creator's share group can be made current here,
 * building a temporary one if needed. On a thread other than the GUI thread, a current context
 * that does not share leaves the buffers undeleted.
 */
#include "render/GLObjectRelease.h"

#include <QOffscreenSurface>
#include <QOpenGLFunctions>
#include <QCoreApplication>
#include <QThread>

void releaseGLBuffers(const QPointer<QOpenGLContext> &creator, const unsigned *buffers, int count)
{
    if (!creator || count <= 0 || !QCoreApplication::instance())
        return;
    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (current && QOpenGLContext::areSharing(current, creator.data())) {
        current->functions()->glDeleteBuffers(count, buffers);
        return;
    }
    // Surfaces are made in the GUI thread only.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    // Making the temporary context current displaces the caller's context, so its surface is kept
    // to restore it afterwards.
    QSurface *previousSurface = current ? current->surface() : nullptr;
    QOffscreenSurface surface;
    surface.setFormat(creator->format());
    surface.create();
    QOpenGLContext temporary;
    temporary.setFormat(creator->format());
    temporary.setShareContext(creator.data());
    if (temporary.create() && temporary.makeCurrent(&surface)) {
        temporary.functions()->glDeleteBuffers(count, buffers);
        temporary.doneCurrent();
    }
    if (current && previousSurface)
        current->makeCurrent(previousSurface);
}
