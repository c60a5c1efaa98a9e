#pragma once

#include "model/IParameterWidget.h"

#include <QWidget>

class QLabel;
class QPushButton;

// The editor of a file-path parameter: a "Select file" button that asks for
// a file and a small label with the chosen file's base name. GUI thread only.
class FileSelectWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT
public:
    FileSelectWidget(QWidget *parent, Parameter *parameter, const QString &fileFilter);

    int widgetType() const override { return WIDGET_FILE_SELECT; }
    void setReadOnly(bool readOnly) override;
    bool isReadOnly() override;

    QString path() const { return m_path; }
    QString fileFilter() const { return m_fileFilter; }
    QPushButton *selectButton() const { return m_selectButton; }
    QLabel *fileLabel() const { return m_fileLabel; }

public slots:
    void parameterChanged();
    void onButtonClick();

private:
    void showPath();

    QPushButton *m_selectButton = nullptr;
    QLabel *m_fileLabel = nullptr;
    QString m_path;
    QString m_fileFilter;
    bool m_readOnly = false;
};
