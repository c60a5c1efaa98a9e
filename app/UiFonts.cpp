/*
 * Creates each interface font on its first request and returns it by reference, so a change made
 * through one caller is seen by the others.
 */
#include "app/UiFonts.h"

#include "app/Resources.h"

namespace UiFonts {

QFont &normalFont()
{
    static QFont font(QString::fromLatin1(FontNames::userInterface), 12, QFont::Normal, false);
    return font;
}

QFont &boldFont()
{
    static QFont font(QString::fromLatin1(FontNames::userInterface), 14, QFont::Bold, false);
    return font;
}

QFont &smallFont()
{
    static QFont font(QString::fromLatin1(FontNames::userInterface), 10, QFont::Normal, false);
    return font;
}

} // namespace UiFonts
