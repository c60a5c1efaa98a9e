#pragma once

#include "model/Parameter.h"

#include <QImage>
#include <QPixmap>
#include <QString>

#include <functional>

// The image file of an image source, with the decoded picture and the
// thumbnail its editor shows. The path travels in the source's key, so the
// parameter writes nothing into the record.
//
// GUI thread only.
class ImageParameter : public Parameter
{
    Q_OBJECT
public:
    static constexpr int ThumbnailWidth = 196;
    static constexpr int ThumbnailHeight = 151;

    // Makes the image editor; installed by the widgets layer at start-up.
    // Returns the one it replaces.
    using EditorFactory = std::function<IParameterWidget *(QWidget *parent, ImageParameter *parameter)>;
    static EditorFactory setEditorFactory(EditorFactory factory);

    explicit ImageParameter(const QString &path);

    void save(QDataStream &) const override {}
    void load(QDataStream &) override {}
    // A new text becomes the file (and notifies once).
    void setStringValue(const QString &value) override;
    // The installed editor, or none before the widgets layer is set up.
    IParameterWidget *createCustomWidget(QWidget *parent) override;

    // Takes the file: decodes it for the thumbnail (an unreadable file gives
    // a 1 x 1 picture and a log line) and notifies. Nothing for the same path.
    void setFile(const QString &path);
    QString filePath() const { return m_filePath; }
    QImage image() const { return m_image; }
    QPixmap thumbnail() const { return m_thumbnail; }

signals:
    // "Remove" and "Change" of the editor.
    void deleteImage();
    void changeImage();

private:
    QString m_filePath;
    QImage m_image;
    QPixmap m_thumbnail;
};
