#include "app/COLORS.h"

COLORS *COLORS::instance()
{
    // Deliberately never deleted: QML engines and painters may still read it
    // while the application shuts down.
    static COLORS *colors = new COLORS;
    return colors;
}
