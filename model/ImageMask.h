#pragma once

#include "model/MaskBase.h"

#include <QByteArray>
#include <QImage>

class SelectorParameter;

// A mask cut from one channel of a picture file: the chosen channel (or the
// brightness), inverted when "Invert" is on, uploaded as a one-channel
// texture into the canvas context, which every renderer shares.
//
// GUI thread.
class ImageMask : public MaskBase
{
    Q_OBJECT

public:
    enum Channel { Alpha = 0, Red, Green, Blue, Brightness };

    ImageMask(WorkContext *context, const QString &fileName);
    ~ImageMask() override;

    QSize size() const override;
    QSizeF sizeF() const override;
    unsigned texture() const override { return m_texture; }
    QList<Parameter *> parameters() override;
    void render(const DrawFunction &draw) override;
    void store(QDataStream &stream) override;
    bool restore(QDataStream &stream, quint32 version) override;
    QByteArray imageData() const override { return m_pixels; }
    bool takeChanged() override;
    quint32 contentHash() const override;

    const QImage &image() const { return m_image; }
    Parameter *fileNameParameter() const { return m_fileName; }
    SelectorParameter *channelParameter() const { return m_channel; }

    // One byte per pixel of an ARGB32 image: the channel's value, or the
    // brightness (red x 299 + green x 587 + blue x 114) / 1000, inverted
    // (255 minus it) when asked.
    static QByteArray channelBytes(const QImage &argb32, int channel, bool invert);

public slots:
    void loadImage();

private:
    void uploadTexture();

    QImage m_image;
    unsigned m_texture = 0;
    bool m_newTexture = false;
    QByteArray m_pixels;
    Parameter *m_fileName = nullptr;
    SelectorParameter *m_channel = nullptr;
};
