#include "widgets/MovieParameterWidget.h"

#include "app/UiFonts.h"
#include "app/WorkContext.h"
#include "model/ActionReason.h"
#include "model/Area.h"
#include "model/Project.h"
#include "platform/MediaInfoLibrary.h"
#include "sources/BaseMovieSource.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ClikedLabel.h"
#include "widgets/IconStylizer.h"
#include "widgets/SimpleProgress.h"
#include "widgets/TimeLineControlPopup.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The preview's share of the height: 219 with a picture (151 for it and 68
// for the two button rows), 160 without.
constexpr int BaseWithPicture = 219;
constexpr int BaseWithoutPicture = 160;

QWidget *buttonRow(QWidget *parent, const char *name, QPushButton *&left, const char *leftName, const QString &leftText,
                   QPushButton *&right, const char *rightName, const QString &rightText)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QLatin1String(name));
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->setMinimumHeight(34);
    auto *layout = new QHBoxLayout(row);
    layout->setSpacing(2);
    layout->setContentsMargins(0, 2, 0, 0);
    left = new QPushButton(leftText, row);
    left->setObjectName(QLatin1String(leftName));
    left->setMinimumHeight(32);
    right = new QPushButton(rightText, row);
    right->setObjectName(QLatin1String(rightName));
    right->setMinimumHeight(32);
    layout->addWidget(left);
    layout->addWidget(right);
    return row;
}

// The sources of the project's selected slices.
QList<AreaSource *> selectedSources(BaseMovieSource *movie)
{
    QList<AreaSource *> sources;
    WorkContext *context = movie->workContext();
    Project *project = context ? context->project() : nullptr;
    if (!project)
        return sources;
    for (Area *slice : project->selectedSlices()) {
        if (AreaSource *source = slice->source())
            sources.append(source);
    }
    return sources;
}

} // namespace

MovieParameterWidget::MovieParameterWidget(QWidget *parent, MovieParameter *parameter)
    : QWidget(parent)
    , IParameterWidget(parent, parameter)
    , m_movieParameter(parameter)
{
    setupUi();
    m_titleLabel = new ClikedLabel(tr("timecode"), this);
    m_titleLabel->setAutoFillBackground(true);
    m_titleLabel->setBackgroundRole(QPalette::AlternateBase);
    m_titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setMaximumWidth(2000);
    QFont titleFont = UiFonts::normalFont();
    titleFont.setPixelSize(13);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setGeometry(labelPreview->x(), labelPreview->y(), 216, labelPreview->height());

    connect(labelText, &ButtonWidget::clicked, this, &MovieParameterWidget::openPopUp);
    connect(m_titleLabel, &ClikedLabel::clicked, this, &MovieParameterWidget::openPopUp);

    m_popup = new TimeLineControlPopup(this);
    m_progress = new SimpleProgress(this);
    m_progress->setFixedHeight(4);
    m_layout->insertWidget(1, m_progress);

    infoButton = new ButtonWidget(QString(), m_titleLabel, IconStylizer::get(QStringLiteral(":/img/images/info.png"), 0),
                                  nullptr, nullptr);
    infoButton->setFixedSize(24, 24);
    infoButton->flat = true;
    connect(infoButton, &ButtonWidget::clicked, this, &MovieParameterWidget::showMediaInfo);

    connect(pushButtonChange, &QPushButton::clicked, this, &MovieParameterWidget::changeClicked);
    connect(pushButtonRemove, &QPushButton::clicked, this, &MovieParameterWidget::deleteClicked);
    connect(pushButtonPlay, &QPushButton::clicked, this, &MovieParameterWidget::playClicked);
    connect(pushButtonPause, &QPushButton::clicked, this, &MovieParameterWidget::pauseClicked);

    checkBoxAllSeleted->setChecked(parameter && parameter->applyToAll());
    checkBoxAllSeleted->setFont(titleFont);
    connect(checkBoxAllSeleted, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_movieParameter)
            m_movieParameter->setApplyToAll(checked);
    });

    for (int i = 1; i <= 3; ++i)
        m_decoderPixmaps[i] = QPixmap(QStringLiteral(":/img/images/accel%1.png").arg(i));

    labelText->textAlignment = Qt::AlignRight | Qt::AlignVCenter;
    labelText->iconAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    labelText->setMinimumSize(100, 22);
    labelText->setMaximumSize(1420, 22);
    labelText->setStatusTip(tr("Timecode in the format HH:MM::SS. Indicator shows a hardware acceleration for the "
                               "video decoder. CPU - mean software decoder."));

    BaseMovieSource *source = movie();
    if (!source || !source->isLoaded()) {
        labelText->setText(QStringLiteral("N/A"));
        labelPreview->clear();
        labelPreview->setMinimumHeight(151);
        setMinimumHeight(fixedPartsHeight() + BaseWithPicture);
        pushButtonPlay->setEnabled(false);
        pushButtonPause->setEnabled(false);
    }
}

MovieParameterWidget::~MovieParameterWidget()
{
    // The panel lives in the top-level window; it goes with its widget.
    delete m_popup;
}

BaseMovieSource *MovieParameterWidget::movie() const
{
    return m_movieParameter && !isDetached() ? m_movieParameter->source() : nullptr;
}

int MovieParameterWidget::fixedPartsHeight() const
{
    return labelText->minimumHeight() + m_progress->height() + checkBoxAllSeleted->minimumHeight();
}

void MovieParameterWidget::setupUi()
{
    setObjectName(QStringLiteral("MovieParameterWidget"));
    setWindowTitle(tr("Form"));
    resize(214, 209);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setMinimumHeight(50);
    setMaximumHeight(400);
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);

    labelText = new ButtonWidget(this, tr("PushButton"));
    labelText->setObjectName(QStringLiteral("labelText"));
    labelText->setMinimumHeight(24);
    labelPreview = new QLabel(this);
    labelPreview->setObjectName(QStringLiteral("labelPreview"));
    labelPreview->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    labelPreview->setMinimumHeight(100);
    labelPreview->setMaximumHeight(151);
    QFont previewFont = labelPreview->font();
    previewFont.setPointSize(8);
    labelPreview->setFont(previewFont);
    labelPreview->setAlignment(Qt::AlignCenter);
    m_layout->addWidget(labelText);
    m_layout->addWidget(labelPreview);
    m_layout->addWidget(buttonRow(this, "widget", pushButtonPlay, "pushButtonPlay", tr("Play"), pushButtonPause,
                                  "pushButtonPause", tr("Pause")));
    m_layout->addWidget(buttonRow(this, "widget_2", pushButtonChange, "pushButtonChange", tr("Change"),
                                  pushButtonRemove, "pushButtonRemove", tr("Remove")));
    checkBoxAllSeleted = new QCheckBox(tr("Play/Pause for selected slices"), this);
    checkBoxAllSeleted->setObjectName(QStringLiteral("checkBoxAllSeleted"));
    checkBoxAllSeleted->setMinimumHeight(30);
    m_layout->addWidget(checkBoxAllSeleted);
    m_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void MovieParameterWidget::setTitle(const QString &title)
{
    BaseMovieSource *source = movie();
    if (!source) {
        m_titleLabel->clear();
        return;
    }
    if (source->fileMissing()) {
        m_titleLabel->setText(title + tr("\nThe file is not found"));
    } else if (source->isFailed()) {
        m_titleLabel->setText(title + tr("\nThe file loading is failed"));
    } else if (source->isLoaded()) {
        m_titleLabel->setText(title + QStringLiteral("\n") + source->durationText());
        if (!m_mediaInfoFetched) {
            m_mediaInfoFetched = true;
            m_mediaInfoText = MediaInfoLibrary::htmlReport(source->filePath());
        }
    } else {
        m_titleLabel->clear();
    }
}

void MovieParameterWidget::setPreview(const QPixmap &preview)
{
    BaseMovieSource *source = movie();
    if (!source)
        return;
    int base = BaseWithPicture;
    if (preview.isNull()) {
        labelPreview->clear();
        labelPreview->setMinimumHeight(92);
        base = BaseWithoutPicture;
    } else {
        labelPreview->setMinimumHeight(151);
        labelPreview->setPixmap(preview.scaled(204, 151, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    labelPreview->setAlignment(Qt::AlignCenter);
    labelPreview->setMaximumWidth(204);
    const int height = fixedPartsHeight() + base;
    setMinimumHeight(height);
    setMaximumHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_titleLabel->setGeometry(labelPreview->x(), labelPreview->y(), width(), labelPreview->height());
    m_titleLabel->setContentsMargins(8, 0, 8, 0);
    m_titleLabel->show();
    if (source->isLoaded())
        m_popup->attachMovie(source);
    pushButtonPlay->setEnabled(source->isLoaded());
    pushButtonPause->setEnabled(source->isLoaded());
}

void MovieParameterWidget::setTimecode(const QString &time)
{
    BaseMovieSource *source = movie();
    if (!source || !source->isLoaded()) {
        labelText->setText(QStringLiteral("N/A"));
        m_progress->percent = 0;
        m_progress->update();
        return;
    }
    labelText->setText(time);
    labelText->setNormalPixmap(m_decoderPixmaps[qBound(0, source->decoderAcceleration(), 3)]);
    const qint64 length = source->lengthMs();
    m_progress->percent = length > 0 ? double(source->elapsedMs()) * 100.0 / double(length) : 0.0;
    m_progress->update();
}

void MovieParameterWidget::openPopUp()
{
    BaseMovieSource *source = movie();
    if (source && source->isLoaded() && m_popup)
        m_popup->showUnder(labelText, true);
}

void MovieParameterWidget::playClicked()
{
    BaseMovieSource *source = movie();
    if (!source || !source->isLoaded())
        return;
    if (m_movieParameter->applyToAll()) {
        for (AreaSource *s : selectedSources(source))
            if (!s->isPlaying())
                s->start(ActionReason::Operator);
        return;
    }
    if (!source->isPlaying())
        source->start(ActionReason::Operator);
}

void MovieParameterWidget::pauseClicked()
{
    BaseMovieSource *source = movie();
    if (!source || !source->isLoaded())
        return;
    if (m_movieParameter->applyToAll()) {
        // For the selection, Pause stops every playing source.
        for (AreaSource *s : selectedSources(source))
            if (s->isPlaying())
                s->stop(ActionReason::Operator);
        return;
    }
    if (source->isPlaying())
        source->pause();
}

void MovieParameterWidget::changeClicked()
{
    if (BaseMovieSource *source = movie())
        source->changeFile(window());
}

void MovieParameterWidget::deleteClicked()
{
    if (BaseMovieSource *source = movie())
        source->removeSource();
}

QScrollArea *MovieParameterWidget::mediaInfoWindow()
{
    static QPointer<QScrollArea> window;
    if (!window) {
        window = new QScrollArea;
        window->setWidgetResizable(true);
        window->setWidget(new QLabel);
    }
    return window;
}

void MovieParameterWidget::showMediaInfo()
{
    BaseMovieSource *source = movie();
    if (!source)
        return;
    if (!m_mediaInfoFetched && source->isLoaded()) {
        m_mediaInfoFetched = true;
        m_mediaInfoText = MediaInfoLibrary::htmlReport(source->filePath());
    }
    QScrollArea *window = mediaInfoWindow();
    auto *label = qobject_cast<QLabel *>(window->widget());
    label->setAlignment(Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                   | Qt::LinksAccessibleByMouse);
    label->setText(m_mediaInfoText);
    window->setWindowTitle(QStringLiteral("Media info for ") + source->filePath());
    window->show();
}

void MovieParameterWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_titleLabel)
        m_titleLabel->setGeometry(labelPreview->x(), labelPreview->y(), width(), labelPreview->height());
}

void MovieParameterWidget::detachParameter()
{
    IParameterWidget::detachParameter();
    disconnect(pushButtonChange, nullptr, this, nullptr);
    disconnect(pushButtonRemove, nullptr, this, nullptr);
    disconnect(pushButtonPlay, nullptr, this, nullptr);
    disconnect(pushButtonPause, nullptr, this, nullptr);
    disconnect(checkBoxAllSeleted, nullptr, this, nullptr);
    disconnect(labelText, nullptr, this, nullptr);
    disconnect(m_titleLabel, nullptr, this, nullptr);
    m_movieParameter = nullptr;
    if (m_popup)
        m_popup->attachMovie(nullptr);
}

void installMovieParameterEditor()
{
    MovieParameter::setEditorFactory([](QWidget *parent, MovieParameter *parameter) -> IParameterWidget * {
        return new MovieParameterWidget(parent, parameter);
    });
}
