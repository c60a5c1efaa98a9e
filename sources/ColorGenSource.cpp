/*
 * Produces a picture of one colour or a two-colour gradient, painted into a framebuffer whose
 * texture the source shows. Parameter changes lead to paint, which redraws in the canvas context;
 * a change of target size, or of the gradient switch, first replaces the framebuffer because its
 * size depends on both. Replacing or deleting it happens under the render lock, since another
 * thread may be drawing the texture. A pending flag and a restoring flag keep these paths from
 * calling each other endlessly or painting half-loaded values. The parameter list also fixes the
 * order in which values are saved.
 */
#include "sources/ColorGenSource.h"

#include "app/WorkContext.h"
#include "model/Project.h"
#include "model/SelectorParameter.h"
#include "model/SourceHost.h"
#include "sources/SourceGL.h"

#include <QDataStream>
#include <QLineF>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QPainter>

#include <cmath>

namespace {

constexpr unsigned GlTexture2D = 0x0DE1;
// From this version on the playback values sit in the base's framed record;
// before it they follow the eleven colour values.
constexpr quint32 DurationOnlyVersion = 0x20003;

// The starting value also becomes the default, and the range is 0 to 1. The caller owns the
// result; the source's destructor deletes it through its parameter list.
Parameter *unitDouble(const QString &name, double value, Parameter::ChangeCallback onChange)
{
    auto *p = new Parameter(name, Parameter::TYPE_DOUBLE, true, QVariant(value), std::move(onChange));
    p->setDefaultValue(value);
    p->setMinimum(0.0);
    p->setMaximum(1.0);
    return p;
}

} // namespace

ColorGenSource::ColorGenSource(SourceHost *host, const QString &path, const QString &id)
    : AreaSource(host, path, id)
{
    const auto repaint = [this](const QVariant &) { paint(); };
    m_hue = new Parameter(QStringLiteral("Hue"), repaint);
    m_hue->setStartsGroup(true);
    m_hue->setGroupCollapsed(true);
    m_hue->setGroupCaption(QStringLiteral("Color source"));
    m_saturation = new Parameter(QStringLiteral("Saturation"), repaint);
    m_brightness = new Parameter(QStringLiteral("Brightness"), repaint);
    m_alpha = unitDouble(QStringLiteral("Alpha"), 1.0, repaint);
    m_gradient = new Parameter(QStringLiteral("Gradient"), Parameter::TYPE_BOOL, true, QVariant(false),
                               [this](const QVariant &) {
                                   // Switching the gradient changes the framebuffer size, so
                                   // repainting the existing one is not enough. The flag makes
                                   // paint rebuild it, at once or when GL is ready.
                                   m_rebuildPending = true;
                                   paint();
                               });
    m_gradientType = new SelectorParameter(
        QStringLiteral("Gradient type"), true, Linear,
        {QStringLiteral("Linear"), QStringLiteral("Radial"), QStringLiteral("Conical")}, repaint);
    m_angleRadius = unitDouble(QStringLiteral("Angle/Radius"), 0.5, repaint);
    m_angleRadius->setOscName(QStringLiteral("gradientparam"));
    m_hue2 = new Parameter(QStringLiteral("Hue 2"), repaint);
    m_saturation2 = new Parameter(QStringLiteral("Saturation 2"), repaint);
    m_brightness2 = new Parameter(QStringLiteral("Brightness 2"), repaint);
    m_alpha2 = unitDouble(QStringLiteral("Alpha 2"), 1.0, repaint);
    // This order is the stored layout: store and restore walk the list as it stands. Moving or
    // inserting an entry would make existing records load into the wrong parameters.
    m_parameters = {m_hue,         m_saturation, m_brightness,  m_alpha,       m_gradient, m_gradientType,
                    m_angleRadius, m_hue2,       m_saturation2, m_brightness2, m_alpha2};

    // Opaque black, so that durationText has a colour to name before the first paint.
    m_color1 = QColor::fromHslF(0.0, 0.0, 0.0, 1.0);
    m_color2 = m_color1;
    if (m_host && m_host->targetSize)
        setFrameSize(m_host->targetSize());
    // Nothing to keep for undo: a released colour source goes at once.
    m_ghostable = false;
}

ColorGenSource::~ColorGenSource()
{
    // A size change must not start a rebuild while the object is being taken down.
    disconnect(m_targetSizeConnection);
    if (m_framebuffer) {
        SourceGL::toCanvasContext(m_host);
        QMutexLocker lock(renderLock());
        if (QOpenGLContext::currentContext())
            m_framebuffer.reset();
        else
            (void)m_framebuffer.release(); // its context is gone with its objects
    }
    qDeleteAll(m_parameters);
}

// Matches the name exactly and returns null if there is none. The source keeps ownership of the
// parameter.
Parameter *ColorGenSource::parameter(const QString &name) const
{
    for (Parameter *p : m_parameters) {
        if (p->name() == name)
            return p;
    }
    return nullptr;
}

// A solid colour needs no detail, so a small fixed square is enough. For gradients only the width
// decides about halving, and odd sizes round up: 3841x2161, if over the limit, becomes 1921x1081.
QSize ColorGenSource::framebufferSize(const QSize &frameSize, bool gradient)
{
    if (!gradient)
        return QSize(SolidSize, SolidSize);
    if (frameSize.width() > MaxGradientWidth)
        return QSize((frameSize.width() + 1) / 2, (frameSize.height() + 1) / 2);
    return frameSize;
}

QSize ColorGenSource::framebufferSize() const
{
    return m_framebuffer ? m_framebuffer->size() : QSize();
}

unsigned ColorGenSource::framebufferTexture() const
{
    return m_framebuffer ? m_framebuffer->texture() : 0;
}

QImage ColorGenSource::framebufferImage() const
{
    return m_framebuffer ? m_framebuffer->toImage() : QImage();
}

void ColorGenSource::createGLResources(QOpenGLContext *context)
{
    m_context = context;
    if (m_host && m_host->targetSize)
        setFrameSize(m_host->targetSize());
    // Runs after the frame size is set, because the framebuffer is sized from it. Its paint works
    // although the ready flag is still off, since a framebuffer then exists.
    rebuildFramebuffer();
    m_glReady = true;
    followTargetSize();
}

void ColorGenSource::followTargetSize()
{
    WorkContext *hub = m_host ? m_host->workContext() : nullptr;
    Project *project = hub ? hub->project() : nullptr;
    if (!project)
        return;
    // GL set-up may run again; without this each run would add another connection and each size
    // change would rebuild several times.
    disconnect(m_targetSizeConnection);
    m_targetSizeConnection = connect(project, &Project::targetSizeChanged, this, [this] {
        // The frame size must be updated first, as the rebuild reads it.
        if (m_host && m_host->targetSize)
            setFrameSize(m_host->targetSize());
        rebuildFramebuffer();
    });
}

void ColorGenSource::rebuildFramebuffer()
{
    // Cleared before the call to paint below, which would otherwise see the flag and come back
    // here without end.
    m_rebuildPending = false;
    SourceGL::toCanvasContext(m_host);
    if (!QOpenGLContext::currentContext())
        return;
    const QSize size = framebufferSize(frameSize(), m_gradient->toBool());
    // With no usable size the previous framebuffer, if there is one, stays in place.
    if (size.isEmpty())
        return;
    {
        // The render thread may be drawing the old texture.
        QMutexLocker lock(renderLock());
        // Frees the old framebuffer before the new one is made, so both do not take up memory
        // together. The new texture is handed over under the same lock, so a thread holding it
        // never finds the deleted one.
        m_framebuffer.reset();
        m_framebuffer = std::make_unique<QOpenGLFramebufferObject>(size, GlTexture2D);
        setFixedTexture(m_framebuffer->texture());
    }
    paint();
    if (m_host && m_host->updateCanvas)
        m_host->updateCanvas();
}

void ColorGenSource::paint()
{
    // While restoring, each loaded value may call back here; those calls are ignored and restore
    // paints once at the end. Ready without a framebuffer is let through, so that a pending
    // rebuild can still create it.
    if (m_restoring || (!m_framebuffer && !m_glReady))
        return;
    SourceGL::toCanvasContext(m_host);
    if (!QOpenGLContext::currentContext())
        return;
    // The rebuild calls paint again with the flag cleared, so this call has nothing left to draw.
    if (m_rebuildPending) {
        rebuildFramebuffer();
        return;
    }
    if (!m_framebuffer)
        return;

    m_color1 = QColor::fromHslF(m_hue->toDouble(), m_saturation->toDouble(), m_brightness->toDouble(),
                                m_alpha->toDouble());
    const QSize size = m_framebuffer->size();
    m_framebuffer->bind();
    {
        // The inner block ends the painter and its device before the framebuffer is released; they
        // draw into whatever is bound.
        QOpenGLPaintDevice device(size);
        QPainter painter(&device);
        // Pixels are replaced, not blended. Otherwise a half-transparent colour would mix with the
        // previous picture at each repaint.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (!m_gradient->toBool()) {
            painter.fillRect(QRect(QPoint(0, 0), size), m_color1);
        } else {
            m_color2 = QColor::fromHslF(m_hue2->toDouble(), m_saturation2->toDouble(), m_brightness2->toDouble(),
                                        m_alpha2->toDouble());
            const QPointF centre(size.width() / 2, size.height() / 2);
            const double value = m_angleRadius->toDouble();
            // Only the length matters here, half the diagonal; the next line turns it about the
            // centre. A value of 0.5 gives 0 degrees, 0.75 gives 90 and 0 gives -180, counted
            // counter-clockwise.
            QLineF line(centre, QPointF(size.width(), size.height()));
            line.setAngle((value - 0.5) * 360.0);
            QGradient *gradient = nullptr;
            QLinearGradient linear;
            QRadialGradient radial;
            QConicalGradient conical;
            switch (m_gradientType->toInt()) {
            case Radial:
                // For 800x600 the half diagonal is 500: a value of 0.5 gives radius 500, so the
                // second colour is reached right at the corners, and 1.0 gives 1000.
                radial = QRadialGradient(centre, value * 2.0 * std::hypot(centre.x(), centre.y()));
                gradient = &radial;
                break;
            case Conical:
                conical = QConicalGradient(centre, line.angle());
                gradient = &conical;
                break;
            default: {
                // Extends the line to the other side of the centre, so the gradient spans a full
                // diagonal. With 800x600 and a value of 0.5 it runs from (900, 300) to (-100,
                // 300), and the edges show positions 0.1 and 0.9.
                QLineF opposite = line;
                opposite.setAngle(line.angle() + 180.0);
                linear = QLinearGradient(line.p2(), opposite.p2());
                gradient = &linear;
                break;
            }
            }
            gradient->setColorAt(0.0, m_color1);
            gradient->setColorAt(1.0, m_color2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(*gradient);
            painter.drawRect(QRect(QPoint(0, 0), size));
        }
    }
    m_framebuffer->release();
    setPreviewImage(m_framebuffer->toImage());
    if (m_host && m_host->updateCanvas)
        m_host->updateCanvas();
}

QString ColorGenSource::durationText() const
{
    QString text = AreaSource::durationText() + QLatin1Char('\n') + m_color1.name();
    if (m_gradient->toBool())
        text += QStringLiteral(" - ") + m_color2.name();
    return text;
}

void ColorGenSource::store(QDataStream &stream) const
{
    AreaSource::store(stream);
    for (const Parameter *p : m_parameters)
        p->save(stream);
}

// Reads three older layouts besides the framed one. Below the framed version the base record is
// absent and the colours come first: at exactly 0x20003 a duration follows them, above it the two
// fades as well, and before it nothing. If the base record fails, the colours keep their values.
bool ColorGenSource::restore(QDataStream &stream, quint32 version)
{
    m_restoring = true;
    bool ok = true;
    if (version >= FramedVersion)
        ok = AreaSource::restore(stream, version);
    if (ok) {
        for (Parameter *p : m_parameters)
            p->load(stream);
        if (version >= DurationOnlyVersion && version < FramedVersion) {
            durationParameter()->load(stream);
            if (version > DurationOnlyVersion) {
                fadeInParameter()->load(stream);
                fadeOutParameter()->load(stream);
            }
        }
    }
    // Must be cleared before the paint below, which would otherwise return at once. A gradient
    // switch changed by loading has left its rebuild pending, and that paint carries it out.
    m_restoring = false;
    // A record restored into a source already on the GPU (an undo step) must
    // show its colours; before the first GL set-up this paints nothing.
    paint();
    if (m_host && m_host->updateCanvas)
        m_host->updateCanvas();
    return ok && stream.status() == QDataStream::Ok;
}
