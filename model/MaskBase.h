#pragma once

#include "model/MaskShaderData.h"
#include "model/PartIdentity.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QTransform>

#include <atomic>
#include <functional>

class MapPrimitive;
class Parameter;
class QDataStream;
class WorkContext;

// The placement and levels of a mask that a primitive draws into its mask
// image, and the packed record the renderers read. The image mask adds the
// picture itself.
//
// GUI thread. The shader record is also read by the output loop under the
// WorkContext's render lock, so updateShaderData writes it under that lock.
class MaskBase : public QObject
{
    Q_OBJECT

public:
    static constexpr int ImageMaskType = 1;
    // Records from this version on are framed.
    static constexpr quint32 framedVersion = 0x20100;

    // Draws one mask with its record (the renderer's image-mask drawing).
    using DrawFunction = std::function<void(const MaskShaderData &)>;

    explicit MaskBase(WorkContext *context);
    ~MaskBase() override;

    MaskBase(const MaskBase &) = delete;
    MaskBase &operator=(const MaskBase &) = delete;

    virtual QSize size() const;
    virtual QSizeF sizeF() const;
    virtual unsigned texture() const;
    virtual QList<Parameter *> parameters();
    virtual void render(const DrawFunction &draw);
    virtual void store(QDataStream &stream);
    // False when the stream broke inside the record; the mask keeps its values.
    virtual bool restore(QDataStream &stream, quint32 version);
    virtual void updateShaderData();
    virtual QByteArray imageData() const;
    virtual bool takeChanged();
    virtual quint32 contentHash() const;
    const MaskShaderData *shaderData() const { return &m_shaderData; }
    // Counts the pictures uploaded (any thread): a new picture may reuse the
    // texture name, so composed masks tell pictures apart by this.
    quint32 pictureGeneration() const { return m_pictureGeneration.load(); }
    // A copy taken under the render lock (any thread).
    MaskShaderData shaderDataCopy() const;

    // The placement of the mask's unit square in the target for a target
    // aspect (width / height).
    QTransform transform(double aspect) const;

    // The mask's identity (model/PartIdentity.h): a copy, a load or a paste
    // makes a new one; an undo gives the rebuilt mask the one it had.
    quint64 identity() const { return m_identity; }
    void setIdentity(quint64 identity) { m_identity = identity; }

    WorkContext *context() const { return m_context; }
    bool isEnabled() const { return m_enabled; }
    bool isInputSide() const { return m_side; }
    void setInputSide(bool input) { m_side = input; }
    int maskType() const { return m_maskType; }
    bool fill() const { return m_fill; }
    void setFill(bool fill) { m_fill = fill; }
    // Both scale factors set to s (the "Lock aspect ratio" drag).
    void setUniformScale(double s);
    // Inverts the stretch flag and puts the mask back in place: move 0,
    // scale 1, rotate 0.
    void toggleStretchAndReset();
    MapPrimitive *owner() const { return m_owner; }
    // Sets the owner and emits ownerChanged when it changes.
    void setOwner(MapPrimitive *owner);

    Parameter *invertParameter() const { return m_invert; }
    Parameter *anchorXParameter() const { return m_anchorX; }
    Parameter *anchorYParameter() const { return m_anchorY; }
    Parameter *moveXParameter() const { return m_moveX; }
    Parameter *moveYParameter() const { return m_moveY; }
    Parameter *scaleXParameter() const { return m_scaleX; }
    Parameter *scaleYParameter() const { return m_scaleY; }
    Parameter *rotateParameter() const { return m_rotate; }
    Parameter *lockAspectParameter() const { return m_lockAspect; }
    Parameter *contrastParameter() const { return m_contrast; }
    Parameter *offsetParameter() const { return m_offset; }
    Parameter *thresholdParameter() const { return m_threshold; }

signals:
    void changed();
    void ownerChanged();

public slots:
    // The project's target size changed: the placement depends on it.
    void projectSizeChanged();

protected:
    // The ten stored values in record order.
    QList<Parameter *> storedParameters() const;

    WorkContext *m_context;
    quint64 m_identity = PartIdentity::next();
    bool m_enabled = true;
    bool m_side = false; // true: input side
    int m_maskType = 0;
    bool m_fill = false;
    MapPrimitive *m_owner = nullptr;
    MaskShaderData m_shaderData;
    std::atomic<quint32> m_pictureGeneration{0};

    Parameter *m_invert = nullptr;
    Parameter *m_anchorX = nullptr;
    Parameter *m_anchorY = nullptr;
    Parameter *m_moveX = nullptr;
    Parameter *m_moveY = nullptr;
    Parameter *m_scaleX = nullptr;
    Parameter *m_scaleY = nullptr;
    Parameter *m_rotate = nullptr;
    Parameter *m_lockAspect = nullptr;
    Parameter *m_contrast = nullptr;
    Parameter *m_offset = nullptr;
    Parameter *m_threshold = nullptr;

private:
    double targetAspect() const;
};
