#include "widgets/FileSelectWidget.h"

#include "app/FileDialogs.h"
#include "model/HistoryStack.h"
#include "model/Parameter.h"
#include "widgets/CannotActNote.h"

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
    // panel may be refilled or rebuilt meanwhile (another item selected, an
    // undo that makes every item and parameter anew). The parameter is
    // named before the question and looked up after the answer. The picker
    // belongs to the window and may outlive this field.
    const QPointer<FileSelectWidget> self(this);
    const QPointer<QWidget> top(window());
    Parameter *asked = m_detached ? nullptr : m_parameter;
    const ParameterFinder find = finderFor(asked);
    const QString answer = askOpenFileName(window(), tr("Open file..."), startFolder, m_fileFilter);
    if (answer.isEmpty())
        return;
    QString gone;
    Parameter *target = find ? find(&gone) : nullptr;
    if (find && !target) {
        tellCannotAct(top, tr("Open file...: %1; %2 was not used.").arg(gone, answer));
        return;
    }
    // This field shows the answer only while it still edits that parameter.
    if (self && (!asked || (!m_detached && m_parameter == target))) {
        m_path = answer;
        showPath();
    }
    if (!target)
        return;
    const QString before = target->toString();
    if (self)
        blockSignals(true);
    target->setStringValue(answer);
    if (self)
        blockSignals(false);
    // Presses only end steps: what runs after a picker's answer asks for
    // its own state, as the sliders do for theirs.
    if (target->toString() != before)
        HistoryStack::demandState();
}

void FileSelectWidget::parameterChanged()
{
    if (m_detached || signalsBlocked() || !m_parameter)
        return;
    m_path = m_parameter->toString();
    showPath();
}
