/*
 * Tints a grey picture for four states, applies the transform and keeps the result in one
 * process-wide map. get() looks up the key and renders only on a miss; restyleAll() renders the
 * existing entries again, so their addresses stay valid. clearCache() deletes the entries, after
 * which pointers handed out by get() dangle.
 */
#include "widgets/IconStylizer.h"

#include "app/IconColorScheme.h"

#include <QHashFunctions>
#include <QMap>

namespace {

QMap<QString, IconStylizer *> &iconCache()
{
    static QMap<QString, IconStylizer *> cache;
    return cache;
}

} // namespace

QString IconStylizer::cacheKey(const QString &path, int scheme, const QTransform &transform)
{
    // One character of the hash, not the number: two transforms whose hashes
    // share the low byte share an entry (the first one made).
    const QChar hashChar(ushort(qHash(transform, 0) & 0xFF));
    return path + QLatin1Char('%') + QString::number(scheme) + QLatin1Char('@') + hashChar;
}

IconStylizer *IconStylizer::get(const QString &path, int scheme, const QTransform &transform)
{
    const QString key = cacheKey(path, scheme, transform);
    auto &cache = iconCache();
    if (IconStylizer *found = cache.value(key))
        return found;
    auto *entry = new IconStylizer;
    entry->transform = transform;
    entry->scheme = scheme;
    entry->path = path;
    entry->image = QImage(path);
    entry->render();
    cache.insert(key, entry);
    return entry;
}

IconStylizer *IconStylizer::mirrored(bool horizontal, bool vertical) const
{
    // Starts from a fresh transform, not this entry's, so mirroring an already mirrored entry the
    // same way gives that same entry, not the upright picture.
    QTransform t;
    if (horizontal) {
        t.scale(-1, 1);
        t.translate(image.width(), 0);
    }
    if (vertical) {
        t.scale(1, -1);
        t.translate(0, image.height());
    }
    return get(path, scheme, t);
}

void IconStylizer::render()
{
    const IconColorScheme &colours = IconColorScheme::scheme(scheme);
    // k indexes this array and is also cast to IconColorScheme::Image, so the order here has to
    // follow that enum.
    QPixmap *targets[IconColorScheme::ImageCount] = {&normalPixmap, &hoverPixmap, &selectedPixmap,
                                                     &selectedHoverPixmap};
    for (int k = 0; k < IconColorScheme::ImageCount; ++k) {
        if (image.isNull()) {
            *targets[k] = QPixmap();
            continue;
        }
        // Tinting starts from the untouched image, so repeated renders do not pile up colours.
        const QImage tinted = colours.render(image, IconColorScheme::Image(k));
        *targets[k] = QPixmap::fromImage(tinted.transformed(transform, Qt::SmoothTransformation));
    }
    // A new QIcon drops the pixmaps of the last render; copies of the icon taken earlier keep
    // theirs.
    icon = QIcon();
    icon.addPixmap(normalPixmap, QIcon::Normal, QIcon::Off);
    icon.addPixmap(hoverPixmap, QIcon::Active, QIcon::Off);
    icon.addPixmap(selectedPixmap, QIcon::Selected, QIcon::Off);
}

void IconStylizer::restyleAll()
{
    for (IconStylizer *entry : std::as_const(iconCache()))
        entry->render();
}

void IconStylizer::clearCache()
{
    auto &cache = iconCache();
    qDeleteAll(cache);
    cache.clear();
}

int IconStylizer::cacheSize()
{
    return iconCache().size();
}
