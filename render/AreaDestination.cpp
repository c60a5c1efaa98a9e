/*
 * Gives a destination its neutral defaults: unless a subclass overrides them, it reports itself
 * inactive, ignores activation and saving, and answers with an invalid size and a null
 * framebuffer, so callers must be ready for both.
 */
#include "render/AreaDestination.h"

AreaDestination::AreaDestination(int typeId, WorkContext *context, QObject *parent)
    : QObject(parent)
    , m_typeId(typeId)
    , m_context(context)
{
}

bool AreaDestination::reservedQuery()
{
    return false;
}

bool AreaDestination::isActive()
{
    return false;
}

void AreaDestination::raiseOutput() {}

void AreaDestination::showOnScreen(int) {}

void AreaDestination::activate() {}

void AreaDestination::deactivate() {}

void AreaDestination::initializeGL(QOpenGLContext *) {}

QSize AreaDestination::outputSize()
{
    return QSize();
}

void AreaDestination::saveState() {}

void AreaDestination::loadState() {}

QOpenGLFramebufferObject *AreaDestination::outputFramebuffer()
{
    return nullptr;
}
