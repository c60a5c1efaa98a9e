/*
 * Builds the shipped key map from a constant table, either as assignment records or in the stored
 * blob form. Each table row becomes one KeyAssignment, in table order, and the blob is that same
 * list passed through KeysMapFormat::write, so a binding is changed in the table alone. Nothing is
 * cached: both functions rebuild their result at each call.
 */
#include "control/keys/KeysFactoryMap.h"

#include "control/keys/KeysMapFormat.h"

namespace {

// One row binds one key to one address. An address may stand in several rows, as zoomin does for
// 0x2B and 0x3D, and then gives one assignment per row.
struct FactoryKey
{
    // Qt's combined form, the key plus its modifier bits: 0x0600005A is key 0x5A with Control
    // (0x04000000) and Shift (0x02000000).
    quint32 code;
    const char *address;
    int scope;
    int value; // -1: no value
};

// The shipped bindings, in the order they are written.
const FactoryKey factoryKeys[] = {
    {0x00000020, "/korbo/mixer1/autofade", 2, -1},
    {0x01000015, "/korbo/mixer1/nextdeck/selectclip/next", 2, -1},
    {0x01000013, "/korbo/mixer1/nextdeck/selectclip/prev", 2, -1},
    {0x01000010, "/korbo/mixer1/nextdeck/selectclip/first", 2, -1},
    {0x01000011, "/korbo/mixer1/nextdeck/selectclip/last", 2, -1},
    {0x01000014, "/korbo/mixer1/nextdeck/selectnext", 2, -1},
    {0x01000012, "/korbo/mixer1/nextdeck/selectprev", 2, -1},
    {0x01000005, "/korbo/mixer1/nextdeck/toggle", 2, -1},
    {0x01000004, "/korbo/mixer1/nextdeck/toggle", 2, -1},
    {0x01000003, "/korbo/mixer1/nextdeck/tobeginning", 2, -1},
    {0x00000031, "/korbo/project/element1/select", 1, -1},
    {0x00000032, "/korbo/project/element2/select", 1, -1},
    {0x00000033, "/korbo/project/element3/select", 1, -1},
    {0x00000034, "/korbo/project/element4/select", 1, -1},
    {0x00000035, "/korbo/project/element5/select", 1, -1},
    {0x00000036, "/korbo/project/element6/select", 1, -1},
    {0x00000037, "/korbo/project/element7/select", 1, -1},
    {0x00000038, "/korbo/project/element8/select", 1, -1},
    {0x00000039, "/korbo/project/element9/select", 1, -1},
    {0x00000030, "/korbo/project/element10/select", 1, -1},
    {0x0000004C, "/korbo/project/elementcurrent/lock", 1, -1},
    {0x00000027, "/korbo/project/elementcurrent/hide", 1, -1},
    {0x00000057, "/korbo/canvas/showlabel", 1, -1},
    {0x00000046, "/korbo/canvas/showslicecontent", 1, -1},
    {0x0000004E, "/korbo/canvas/resetzoom", 1, -1},
    {0x0000002B, "/korbo/canvas/zoomin", 1, -1},
    {0x0000003D, "/korbo/canvas/zoomin", 1, -1},
    {0x0000002D, "/korbo/canvas/zoomout", 1, -1},
    {0x0000004B, "/korbo/view/highlight", 1, -1},
    {0x00000043, "/korbo/view/showmouse", 1, -1},
    {0x00000056, "/korbo/view/showvertices", 1, -1},
    {0x00000047, "/korbo/view/showgrid", 1, -1},
    {0x00000048, "/korbo/view/showinfo", 1, -1},
    {0x04000042, "/korbo/view/showmode", 3, -1},
    {0x04000030, "/korbo/view/pattern", 1, 0},
    {0x04000031, "/korbo/view/pattern", 1, 1},
    {0x04000032, "/korbo/view/pattern", 1, 2},
    {0x04000033, "/korbo/view/pattern", 1, 3},
    {0x04000034, "/korbo/view/pattern", 1, 4},
    {0x01000001, "/korbo/project/selectnext", 1, -1},
    {0x03000002, "/korbo/project/selectprevious", 1, -1},
    {0x0400005A, "/korbo/project/undo", 1, -1},
    {0x0600005A, "/korbo/project/redo", 1, -1},
    {0x00000049, "/korbo/canvas/mode/input", 1, -1},
    {0x0000004F, "/korbo/canvas/mode/output", 1, -1},
    {0x0000004D, "/korbo/canvas/mode/mask", 1, -1},
    {0x00000053, "/korbo/canvas/mode/slice", 1, -1},
    {0x06000044, "/korbo/debugmode", 0, -1},
    {0x09000004, "/korbo/media/startall", 3, -1},
    {0x05000004, "/korbo/media/stopall", 3, -1},
    {0x09000005, "/korbo/media/startall", 3, -1},
    {0x05000005, "/korbo/media/stopall", 3, -1},
};

} // namespace

QList<KeyAssignment> factoryKeyAssignments()
{
    QList<KeyAssignment> list;
    for (const FactoryKey &k : factoryKeys) {
        KeyAssignment a;
        // The conversion to int loses nothing, since the largest code in the table, 0x09000005, is
        // below 2^31. A single code makes a sequence of one key press.
        a.key = QKeySequence(int(k.code));
        a.address = QString::fromLatin1(k.address);
        a.scope = k.scope;
        // Zero is a real argument (the first pattern row sends 0), so only a negative number means
        // none; the assignment's value is then left untouched.
        if (k.value >= 0)
            a.value = QVariant(k.value);
        list.append(a);
    }
    return list;
}

QByteArray factoryKeysMap()
{
    return KeysMapFormat::write(factoryKeyAssignments());
}
