#pragma once

#include "model/AreaSource.h"

#include <QImage>

// The placeholder ("No source") that a slice shows without media. One
// placeholder texture serves every instance of the process.
class DefaultSource : public AreaSource
{
    Q_OBJECT
public:
    static constexpr int PlaceholderSize = 1024;

    DefaultSource(SourceHost *host, const QString &path, const QString &id);
    ~DefaultSource() override;

    int sourceType() const override { return 3; }
    QString caption() const override { return QStringLiteral("No source"); }
    QString typeName() const override { return QStringLiteral("No source"); }
    // Nothing of its own in the record.
    void store(QDataStream &) const override {}
    bool restore(QDataStream &stream, quint32) override;
    void createGLResources(QOpenGLContext *context) override;

    // The placeholder picture at size w x h, top row first.
    static QImage placeholderImage(const QSize &size);
    // The shared texture's id (0 until the first GL set-up with a context).
    static unsigned placeholderTexture();

private:
    // This instance counts among the holders of the shared texture.
    bool m_holdsPlaceholder = false;
};
