#pragma once

#include "model/IParameterWidget.h"

#include <QWidget>

class ImageParameter;
class QLabel;
class QPushButton;

// Editor of an image source's file: the file name, the thumbnail, and the
// "Change" and "Remove" buttons, which the source answers.
class ImageParameterWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT
public:
    ImageParameterWidget(QWidget *parent, ImageParameter *parameter);

    int widgetType() const override { return WIDGET_IMAGE_PARAMETER; }
    void setReadOnly(bool readOnly) override;
    bool isReadOnly() override;
    void detachParameter() override;

    QPushButton *nameButton() const { return m_name; }
    QLabel *thumbnailLabel() const { return m_thumbnail; }
    QPushButton *changeButton() const { return m_change; }
    QPushButton *deleteButton() const { return m_delete; }

public slots:
    void imageChanged();
    void changeClicked();
    void deleteClicked();

private:
    ImageParameter *imageParameter() const;

    QPushButton *m_name = nullptr;
    QLabel *m_thumbnail = nullptr;
    QWidget *m_buttonRow = nullptr;
    QPushButton *m_change = nullptr;
    QPushButton *m_delete = nullptr;
};

// Makes image editors for ImageParameter; installed with the other editors.
void installImageParameterEditor();
