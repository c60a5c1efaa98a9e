#include "widgets/FileSelectWidget.h"

#include "app/FileDialogs.h"
#include "app/LogCategory.h"
#include "model/Parameter.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int ButtonHeight = 24;
constexpr int LabelMaxWidth = 220;
} // namespace

FileSelectWidget::FileSelectWidget(QWidget *parent, Parameter *parameter, const QString &fileFilter)
    : QWidget(parent)
    , IParameterWidget(parent, parameter)
    , m_fileFilter(fileFilter)
{
    m_selectButton = new QPushButton(tr("Select file"), this);
    m_selectButton->setMinimumHeight(ButtonHeight);
    m_selectButton->setMaximumHeight(ButtonHeight);
    m_fileLabel = new QLabel(QFileInfo(parameter->toString()).baseName(), this);
    m_fileLabel->setMargin(0);
    m_fileLabel->setWordWrap(true);
    m_fileLabel->setMaximumWidth(LabelMaxWidth);
    QFont font = m_fileLabel->font();
    font.setPixelSize(10);
    m_fileLabel->setFont(font);
    QPalette palette = m_fileLabel->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, QColor(96, 96, 96));
    m_fileLabel->setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_selectButton);
    layout->addWidget(m_fileLabel);
    layout->addSpacing(2);
    setFocusPolicy(Qt::NoFocus);

    connect(m_selectButton, &QPushButton::clicked, this, &FileSelectWidget::onButtonClick);
    connect(parameter, &Parameter::valueChange, this, &FileSelectWidget::parameterChanged);
}

void FileSelectWidget::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_selectButton->setEnabled(!readOnly);
}

bool FileSelectWidget::isReadOnly()
{
    return m_readOnly || (m_parameter && m_parameter->isReadOnly());
}

void FileSelectWidget::showPath()
{
    m_fileLabel->setText(QFileInfo(m_path).baseName());
}

void FileSelectWidget::onButtonClick()
{
    const QString startFolder = m_path.isEmpty() ? QString() : QFileInfo(m_path).path();
    // The picker holds nothing: the show goes on while it is open, and the
    // item this field edits may go with its panel (another item selected,
    // an undo). The picker belongs to the window, and the answer goes only
    // to the very parameter it was asked for.
    const QPointer<FileSelectWidget> self(this);
    const QPointer<Parameter> asked(m_parameter);
    const bool hadParameter = m_parameter != nullptr;
    const QString answer = askOpenFileName(window(), tr("Open file..."), startFolder, m_fileFilter);
    if (answer.isEmpty())
        return;
    if (!self || (hadParameter && (!asked || m_parameter != asked.data()))) {
        qCWarning(lcMsg).noquote()
            << tr("Open file...: the item the file was chosen for is no longer shown; %1 was not used.").arg(answer);
        return;
    }
    m_path = answer;
    showPath();
    if (!m_detached && m_parameter) {
        blockSignals(true);
        m_parameter->setStringValue(m_path);
        blockSignals(false);
    }
}

void FileSelectWidget::parameterChanged()
{
    if (m_detached || signalsBlocked() || !m_parameter)
        return;
    m_path = m_parameter->toString();
    showPath();
}
