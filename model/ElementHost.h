#pragma once

#include <QSize>
#include <QtGlobal>

class MapPrimitive;
class QOpenGLFunctions;
class WorkContext;

// What project items need from the project and the editor around them: fresh
// ids, lookup of other items by id (groups and members refer to each other by
// id), the edit flags, and the change notices. The project installs itself as
// the host of its WorkContext; items of a context without a host get a
// stand-alone host that counts ids from 1 and knows no other items.
class ElementHost
{
public:
    virtual ~ElementHost();

    // Returns the id counter, then increments it.
    virtual int nextElementId() = 0;
    // The item with that id, or null.
    virtual MapPrimitive *primitiveById(int id) const = 0;
    // The project's current item (the one the editor works on), or null.
    virtual MapPrimitive *currentPrimitive() const { return nullptr; }
    // The project's target (output) size in pixels; image masks are placed
    // by its aspect. Empty without a project.
    virtual QSize targetSize() const { return QSize(); }
    // The undo history's current position (sources note it when they become
    // ghosts) and the project's adjustment pattern (0 none, 1..4).
    virtual int historyPosition() const { return 0; }
    virtual int adjustmentPattern() const { return 0; }

    // An input corner edit also moves the output corner ("Sync IO edit").
    virtual bool syncIOEdit() const { return false; }
    // Initial value of an item's two redraw-masks flags (not "MASKCACHE").
    virtual bool noMaskCache() const { return true; }
    // An item changed: refresh the canvas, queue the deferred change notice
    // for its id and refresh the icons.
    virtual void primitiveChanged(int id) { Q_UNUSED(id) }
    // A rebuild of an item's mesh made its stored icon stale: whoever shows
    // icons takes them again (the change itself may have been noticed
    // before the rebuild came).
    virtual void iconInvalidated() {}
    // Makes the canvas GL context current before GL objects are made or freed.
    virtual void makeCanvasContextCurrent() {}
    // Items skip freeing GL objects while the program closes.
    virtual bool closing() const { return false; }

    static void install(WorkContext *context, ElementHost *host);
    static void uninstall(WorkContext *context, ElementHost *host);
    static ElementHost *of(WorkContext *context);
};
