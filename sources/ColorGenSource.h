#pragma once

#include "model/AreaSource.h"

#include <QColor>
#include <QMetaObject>
#include <QSize>

#include <memory>

class QOpenGLFramebufferObject;
class SelectorParameter;

// A generated picture (type 8): one solid colour, or a linear, radial or
// conical gradient between two colours, painted into a framebuffer whose
// texture is the source's fixed texture. Repainted on every parameter change;
// remade at the project's target size when that changes. A solid colour
// needs only 16 x 16 texels.
//
// GUI thread (the canvas context is made current for every GL step).
class ColorGenSource : public AreaSource
{
    Q_OBJECT
public:
    enum GradientType { Linear = 0, Radial = 1, Conical = 2 };
    static constexpr int SolidSize = 16;
    // Wider gradients are painted at half size.
    static constexpr int MaxGradientWidth = 4096;

    ColorGenSource(SourceHost *host, const QString &path, const QString &id);
    ~ColorGenSource() override;

    // The framebuffer size for a frame size: 16 x 16 for a solid colour; a
    // gradient wider than 4096 halved once (halves rounded up).
    static QSize framebufferSize(const QSize &frameSize, bool gradient);

    void createGLResources(QOpenGLContext *context) override;
    QList<Parameter *> parameters() override { return m_parameters; }
    QString durationText() const override;
    QString caption() const override { return QStringLiteral("Solid color/Gradient"); }
    QString typeName() const override { return QStringLiteral("Solid color/Gradient"); }
    int sourceType() const override { return 8; }
    void store(QDataStream &stream) const override;
    bool restore(QDataStream &stream, quint32 version) override;

    Parameter *parameter(const QString &name) const;
    QColor color1() const { return m_color1; }
    QColor color2() const { return m_color2; }
    QSize framebufferSize() const;
    unsigned framebufferTexture() const;
    QImage framebufferImage() const;

private:
    void rebuildFramebuffer();
    void paint();
    void followTargetSize();

    Parameter *m_hue = nullptr;
    Parameter *m_saturation = nullptr;
    Parameter *m_brightness = nullptr;
    Parameter *m_alpha = nullptr;
    Parameter *m_gradient = nullptr;
    SelectorParameter *m_gradientType = nullptr;
    Parameter *m_angleRadius = nullptr;
    Parameter *m_hue2 = nullptr;
    Parameter *m_saturation2 = nullptr;
    Parameter *m_brightness2 = nullptr;
    Parameter *m_alpha2 = nullptr;
    QList<Parameter *> m_parameters;

    QColor m_color1;
    QColor m_color2;
    QOpenGLContext *m_context = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> m_framebuffer;
    bool m_rebuildPending = true;
    bool m_restoring = false;
    QMetaObject::Connection m_targetSizeConnection;
};
