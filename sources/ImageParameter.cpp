/*
 * Keeps a picture file's path, its decoded image and its thumbnail in step. A new path, whether
 * set as the value's text or directly, goes through setFile, which decodes it and then notifies.
 * The editor widget comes from one process-wide factory that can be replaced at run time.
 */
#include "sources/ImageParameter.h"

#include "app/LogCategory.h"

namespace {

ImageParameter::EditorFactory &editorFactory()
{
    static ImageParameter::EditorFactory factory;
    return factory;
}

} // namespace

ImageParameter::EditorFactory ImageParameter::setEditorFactory(EditorFactory factory)
{
    EditorFactory previous = std::move(editorFactory());
    editorFactory() = std::move(factory);
    return previous;
}

ImageParameter::ImageParameter(const QString &path)
    : Parameter(QStringLiteral("Image file"), TYPE_CUSTOM, true, QVariant(0.0), nullptr)
{
    setFile(path);
}

void ImageParameter::setStringValue(const QString &value)
{
    if (value == m_value.toString())
        return;
    setValueQuiet(value);
    // setFile notifies when the file changes; the same file only needs the
    // value's own notice.
    if (value != m_filePath)
        setFile(value);
    else
        onChangeParameter();
}

void ImageParameter::setFile(const QString &path)
{
    if (path == m_filePath && !m_image.isNull())
        return;
    m_filePath = path;
    m_image = QImage(path);
    if (m_image.isNull()) {
        qCWarning(lcMsg).noquote() << "Image loading is failed: " << path;
        // This picture is not null, so the check at the top holds for an unreadable file too and
        // the same path is not decoded again.
        m_image = QImage(1, 1, QImage::Format_ARGB32);
        m_image.fill(Qt::transparent);
    }
    // A 1960 x 1000 picture becomes 196 x 100, inside both limits.
    m_thumbnail = QPixmap::fromImage(
        m_image.scaled(ThumbnailWidth, ThumbnailHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    onChangeParameter();
}

IParameterWidget *ImageParameter::createCustomWidget(QWidget *parent)
{
    return editorFactory() ? editorFactory()(parent, this) : nullptr;
}
