#pragma once

#include "model/IParameterWidget.h"
#include "sources/MovieParameter.h"
#include "widgets/TimeLineControlPopup.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class BaseMovieSource;
class ButtonWidget;
class ClikedLabel;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SimpleProgress;

// The editor of a movie's MovieParameter in the parameters view: the preview
// with the file name and duration laid over it, the time code with the
// decoder indicator, a thin progress bar, Play, Pause, Change and Remove,
// "Play/Pause for selected slices" and the media information of the file. A
// click on the time code or the picture opens the movie's transport panel.
// The parameter keeps it up to date through MovieEditorView. A detached
// widget ignores every button. GUI thread only.
class MovieParameterWidget : public QWidget, public IParameterWidget, public MovieEditorView
{
    Q_OBJECT
public:
    MovieParameterWidget(QWidget *parent, MovieParameter *parameter);
    ~MovieParameterWidget() override;

    int widgetType() const override { return WIDGET_MOVIE_PARAMETER; }
    void setReadOnly(bool) override {}
    bool isReadOnly() override { return false; }
    void detachParameter() override;

    // The window that shows the media information, shared by every movie
    // widget; made on first use.
    static QScrollArea *mediaInfoWindow();

    QString mediaInfoText() const { return m_mediaInfoText; }
    bool mediaInfoFetched() const { return m_mediaInfoFetched; }
    TimeLineControlPopup *popup() const { return m_popup; }
    SimpleProgress *progress() const { return m_progress; }
    ClikedLabel *titleLabel() const { return m_titleLabel; }

    ButtonWidget *labelText = nullptr;
    QLabel *labelPreview = nullptr;
    QPushButton *pushButtonPlay = nullptr;
    QPushButton *pushButtonPause = nullptr;
    QPushButton *pushButtonChange = nullptr;
    QPushButton *pushButtonRemove = nullptr;
    QCheckBox *checkBoxAllSeleted = nullptr;
    ButtonWidget *infoButton = nullptr;

public slots:
    void setTimecode(const QString &time) override;
    void setTitle(const QString &title) override;
    void setPreview(const QPixmap &preview) override;
    void openPopUp();
    void changeClicked();
    void deleteClicked();
    void playClicked();
    void pauseClicked();
    void showMediaInfo();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUi();
    BaseMovieSource *movie() const;
    int fixedPartsHeight() const;

    QPointer<MovieParameter> m_movieParameter;
    QVBoxLayout *m_layout = nullptr;
    ClikedLabel *m_titleLabel = nullptr;
    QPointer<TimeLineControlPopup> m_popup;
    SimpleProgress *m_progress = nullptr;
    QPixmap m_decoderPixmaps[4];
    QString m_mediaInfoText;
    bool m_mediaInfoFetched = false;
};

// Makes movie editors for MovieParameter; installed with the other editors.
void installMovieParameterEditor();
