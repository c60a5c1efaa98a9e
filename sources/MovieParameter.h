#pragma once

#include "model/Parameter.h"

#include <QPixmap>
#include <QString>

#include <functional>

class BaseMovieSource;
class IParameterWidget;
class QWidget;

// What the movie editor (a widget of the layer above) shows: the title, the
// large preview and the time code. Editors made by MovieParameter's editor
// factory implement it beside IParameterWidget.
class MovieEditorView
{
public:
    virtual ~MovieEditorView() = default;
    virtual void setTitle(const QString &title) = 0;
    virtual void setPreview(const QPixmap &preview) = 0;
    virtual void setTimecode(const QString &timecode) = 0;
};

// The one editor parameter of a movie or audio source: the volume and the
// play range. Its record rides inside the source's record.
//
// GUI thread.
class MovieParameter : public Parameter
{
    Q_OBJECT
public:
    // Files below this version kept the positions in microseconds.
    static constexpr quint32 MillisecondsVersion = 131840;

    // Makes the movie editor; installed by the widgets layer at start-up.
    using EditorFactory = std::function<IParameterWidget *(QWidget *parent, MovieParameter *parameter)>;
    static EditorFactory setEditorFactory(EditorFactory factory);

    explicit MovieParameter(BaseMovieSource *source);

    BaseMovieSource *source() const { return m_source; }
    float volume() const { return m_volume; }
    // Changes the volume (percent) and announces it.
    void setVolume(float percent);
    qint64 startPosition() const { return m_startMs; }
    qint64 stopPosition() const { return m_stopMs; }
    // Store the position, then tell the source.
    void setStartPosition(qint64 ms);
    void setStopPosition(qint64 ms);
    bool extraFlag() const { return m_extraFlag; }
    qint64 extraValue() const { return m_extraValue; }
    bool editorCreated() const { return m_editorCreated; }
    bool applyToAll() const { return m_applyToAll; }
    void setApplyToAll(bool on) { m_applyToAll = on; }

    IParameterWidget *createCustomWidget(QWidget *parent) override;
    void refreshEditors();

    // The record, with the format version of the file it comes from. Reading
    // consumes exactly the record's fields; false when the stream broke.
    void save(QDataStream &stream) const override;
    void load(QDataStream &stream) override { load(stream, MillisecondsVersion); }
    bool load(QDataStream &stream, quint32 version);

signals:
    void volumeChanged();

private:
    BaseMovieSource *m_source;
    float m_volume = 100.0f;
    qint64 m_startMs = 0;
    qint64 m_stopMs = -1;
    bool m_extraFlag = false;
    qint64 m_extraValue = 0;
    bool m_editorCreated = false;
    bool m_applyToAll = false;
};
