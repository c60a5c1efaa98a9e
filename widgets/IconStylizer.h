#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTransform>

// One coloured version of a grey icon picture (white shapes on
// transparency): for a resource path, an icon colour scheme (0 to 7) and a
// transform it holds the four renderings (normal, hover, selected,
// selected-hover) and a QIcon of the first three. Entries are made on first
// request and cached for the run; restyleAll() re-colours them in place, so
// widgets that keep entry pointers show a new colour scheme at their next
// repaint. GUI thread only.
class IconStylizer : public QObject
{
public:
    // The cached entry for (path, scheme, transform); never null. Valid until
    // clearCache().
    static IconStylizer *get(const QString &path, int scheme, const QTransform &transform = QTransform());
    // The same picture and scheme mirrored horizontally and/or vertically.
    IconStylizer *mirrored(bool horizontal, bool vertical) const;
    // Re-renders every cached entry (after a colour-scheme switch).
    static void restyleAll();
    // Deletes every entry; run once at shut-down after the windows are gone.
    static void clearCache();
    static int cacheSize();

    // The cache key: path + "%" + scheme + "@" + one character whose code is
    // the low byte of the transform's hash.
    static QString cacheKey(const QString &path, int scheme, const QTransform &transform);

    void render();

    QString path;
    int scheme = 0;
    QImage image;
    QIcon icon;
    QPixmap normalPixmap;
    QPixmap hoverPixmap;
    QPixmap selectedHoverPixmap;
    QPixmap selectedPixmap;
    QTransform transform;

private:
    IconStylizer() = default;
};
