#pragma once

#include "model/AreaSource.h"

#include <QImage>

class ImageParameter;
class QWidget;
class WorkContext;
namespace SelectedSlices {
class Kept;
}

// A still image file shown on slices (type 3). The file is decoded once and
// uploaded as one fixed texture, scaled down when it exceeds the driver's
// largest texture. Choosing another file makes a new image source in place of
// this one rather than reloading it.
//
// GUI thread; the render thread only reads the fixed texture.
class ImageSource : public AreaSource
{
    Q_OBJECT
public:
    static const char *const FileFilter;

    ImageSource(SourceHost *host, const QString &path, const QString &id);
    ~ImageSource() override;

    // Asks for an image file and makes a loaded image source of it; null when
    // cancelled.
    static AreaSource *createFromFileDialog(QWidget *parent, WorkContext *context);
    // Asks for an image file ("Open image file..."); empty when cancelled.
    static QString askFile(QWidget *parent);
    // Asks for an image file and gives it, as a new image source, to the
    // slices selected when the picker opened, those of them still in the
    // project after the answer (the show goes on meanwhile). Null when
    // cancelled or when none of the slices is left; that last case is
    // logged and its text handed to said.
    static AreaSource *attachFromFileDialog(QWidget *parent, WorkContext *context, QString *said = nullptr);
    // The same for the slices kept (a menu's, opened for them).
    static AreaSource *attachFromFileDialog(QWidget *parent, WorkContext *context,
                                            const SelectedSlices::Kept &kept, QString *said);

    // The size a picture is uploaded at for a driver whose textures are at
    // most maxTextureSize texels on a side: unchanged when it fits, else
    // shrunk into (min(w, M), min(h, M)) keeping its aspect.
    static QSize uploadSize(const QSize &imageSize, int maxTextureSize);
    // The name of a QImage format as the info text shows it.
    static QString formatName(int format);

    void load() override;
    bool isLoaded() const override { return !m_image.isNull(); }
    bool isLoading() const override { return m_loading; }
    bool isFailed() const override { return m_failed; }
    void unload() override;
    void createGLResources(QOpenGLContext *context) override;
    QList<Parameter *> parameters() override { return m_parameters; }
    QString durationText() const override;
    QString caption() const override;
    QString typeName() const override { return QStringLiteral("Image file"); }
    int sourceType() const override { return 3; }
    void store(QDataStream &stream) const override;
    bool restore(QDataStream &stream, quint32 version) override;

    ImageParameter *imageParameter() const { return m_imageParameter; }
    Parameter *smoothParameter() const { return m_smooth; }
    QImage image() const { return m_image; }
    unsigned textureId() const { return m_texture; }

public slots:
    // Uploads the picture into a new texture; a context must be current.
    void buildTexture();
    // "Change": a new image source for another file takes this one's place.
    AreaSource *changeImage();
    // "Remove": the slices drop this source.
    void deleteImage();
    // The parameter's file changed: decode it and set the texture up again
    // on the next draw.
    void imageChanged();

private:
    void deleteTexture();
    void smoothChanged();
    WorkContext *workContext() const;

    QImage m_image;
    ImageParameter *m_imageParameter = nullptr;
    Parameter *m_smooth = nullptr;
    QList<Parameter *> m_parameters;
    unsigned m_texture = 0;
    bool m_loading = false;
    bool m_failed = false;
};
