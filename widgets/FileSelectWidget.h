#pragma once

#include "model/IParameterWidget.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The editor of a file-path parameter: a "Select file" button that asks for
// a file and a small label with the chosen file's base name. GUI thread only.
class FileSelectWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT
public:
    // Finds, when the answer comes, the parameter a file was asked for; null
    // when it is gone, and then *gone says what went.
    using ParameterFinder = std::function<Parameter *(QString *gone)>;
    // Names a parameter by something that outlasts it (an undo rebuilds a
    // project's items and their parameters as new objects); an empty finder
    // when it has no such name, and the answer then goes to the very
    // parameter, as long as it lives.
    using FinderHook = std::function<ParameterFinder(Parameter *parameter)>;
    // Installed by the main window (its project's items); returns the hook before.
    static FinderHook setFinderHook(FinderHook hook);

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
    // The hook's finder for the parameter; without one (or for a parameter
    // it cannot name) a finder of the very parameter. Empty for none.
    static ParameterFinder finderFor(Parameter *parameter);

    QPushButton *m_selectButton = nullptr;
    QLabel *m_fileLabel = nullptr;
    QString m_path;
    QString m_fileFilter;
    bool m_readOnly = false;
};
