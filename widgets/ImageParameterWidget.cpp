/*
 * Shows an ImageParameter's file name and thumbnail above two buttons. The widget does not change
 * the image itself: a click emits changeImage or deleteImage on the parameter, and a new picture
 * appears when the parameter's valueChange runs imageChanged(). detachParameter() cuts both
 * directions, and the slots do nothing once m_detached is set, because imageParameter() then gives
 * null.
 */
#include "widgets/ImageParameterWidget.h"

#include "sources/ImageParameter.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ImageParameterWidget::ImageParameterWidget(QWidget *parent, ImageParameter *parameter)
    : QWidget(parent)
    , IParameterWidget(parent, parameter)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ImageParameterWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(187, 200);
    setFocusPolicy(Qt::NoFocus);

    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    m_name = new QPushButton(this);
    m_name->setObjectName(QStringLiteral("labelText"));
    m_name->setFocusPolicy(Qt::NoFocus);
    m_name->setCheckable(false);
    m_name->setFlat(false);
    m_name->setDefault(false);
    column->addWidget(m_name);

    m_thumbnail = new QLabel(this);
    m_thumbnail->setObjectName(QStringLiteral("label"));
    m_thumbnail->setFrameShape(QFrame::NoFrame);
    m_thumbnail->setFrameShadow(QFrame::Plain);
    m_thumbnail->setLineWidth(0);
    m_thumbnail->setScaledContents(false);
    m_thumbnail->setAlignment(Qt::AlignCenter);
    column->addWidget(m_thumbnail);

    // The buttons get a widget of their own, so setReadOnly() can switch both with one call.
    m_buttonRow = new QWidget(this);
    m_buttonRow->setObjectName(QStringLiteral("widget"));
    m_buttonRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_buttonRow->setMaximumSize(16777215, 16777215);
    auto *row = new QHBoxLayout(m_buttonRow);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(2);
    row->setContentsMargins(0, 2, 0, 0);
    m_change = new QPushButton(QStringLiteral("Change"), m_buttonRow);
    m_change->setObjectName(QStringLiteral("pushButtonChange"));
    m_change->setMinimumHeight(24);
    m_delete = new QPushButton(QStringLiteral("Remove"), m_buttonRow);
    m_delete->setObjectName(QStringLiteral("pushButtonDelete"));
    m_delete->setMinimumHeight(24);
    row->addWidget(m_change);
    row->addWidget(m_delete);
    column->addWidget(m_buttonRow);

    connect(m_change, &QPushButton::clicked, this, &ImageParameterWidget::changeClicked);
    connect(m_delete, &QPushButton::clicked, this, &ImageParameterWidget::deleteClicked);
    connect(parameter, &Parameter::valueChange, this, &ImageParameterWidget::imageChanged);
    // The connection above reports later changes; this call fills in the picture and name the
    // parameter has now.
    imageChanged();
}

ImageParameter *ImageParameterWidget::imageParameter() const
{
    // The cast holds because the constructor accepts nothing but an ImageParameter.
    return m_detached ? nullptr : static_cast<ImageParameter *>(m_parameter);
}

void ImageParameterWidget::imageChanged()
{
    ImageParameter *p = imageParameter();
    if (!p)
        return;
    m_thumbnail->setPixmap(p->thumbnail());
    m_name->setText(QFileInfo(p->filePath()).fileName());
    update();
}

void ImageParameterWidget::changeClicked()
{
    if (ImageParameter *p = imageParameter())
        emit p->changeImage();
}

void ImageParameterWidget::deleteClicked()
{
    if (ImageParameter *p = imageParameter())
        emit p->deleteImage();
}

void ImageParameterWidget::setReadOnly(bool readOnly)
{
    m_buttonRow->setEnabled(!readOnly);
}

bool ImageParameterWidget::isReadOnly()
{
    // isEnabled() is also false when a parent is disabled, so an editor inside a disabled panel
    // reports read-only without setReadOnly() having been called.
    return !m_buttonRow->isEnabled();
}

void ImageParameterWidget::detachParameter()
{
    // The pointer is taken before the base class runs, so the disconnect below does not depend on
    // what that call leaves in m_parameter.
    Parameter *p = m_parameter;
    IParameterWidget::detachParameter();
    if (p)
        disconnect(p, nullptr, this, nullptr);
    // The buttons remain, but their clicks no longer reach this widget.
    m_change->disconnect(this);
    m_delete->disconnect(this);
}

void installImageParameterEditor()
{
    // The editor is made as a child of parent, which deletes it along with its other children.
    ImageParameter::setEditorFactory([](QWidget *parent, ImageParameter *parameter) -> IParameterWidget * {
        return new ImageParameterWidget(parent, parameter);
    });
}
