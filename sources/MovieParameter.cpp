/*
 * Holds a movie's volume and play range, passes position changes on to the source and keeps the
 * open editors showing its title, preview and time code. Editors come from a replaceable factory,
 * so this code needs only the two view interfaces. save() and load() share one fixed field order
 * and must be changed together.
 */
#include "sources/MovieParameter.h"

#include "model/IParameterWidget.h"
#include "sources/BaseMovieSource.h"

#include <QDataStream>
#include <QFileInfo>
#include <QWidget>

namespace {

// A function-local static is built on first use, so the factory can be installed during static
// initialisation too. It is empty until then.
MovieParameter::EditorFactory &editorFactory()
{
    static MovieParameter::EditorFactory factory;
    return factory;
}

} // namespace

// Returns the factory it replaces, so a caller can put that one back later.
MovieParameter::EditorFactory MovieParameter::setEditorFactory(EditorFactory factory)
{
    EditorFactory previous = std::move(editorFactory());
    editorFactory() = std::move(factory);
    return previous;
}

// The setter given to the base does nothing: the real values live in this class's own members. A
// null source is allowed and gives an empty name.
MovieParameter::MovieParameter(BaseMovieSource *source)
    : Parameter(source ? source->typeName() : QString(), TYPE_CUSTOM, true, QVariant(0.0),
                [](const QVariant &) {})
    , m_source(source)
{
}

void MovieParameter::setVolume(float percent)
{
    // Stops signal loops: a slot that sets the same volume again ends here.
    if (percent == m_volume)
        return;
    m_volume = percent;
    emit volumeChanged();
}

void MovieParameter::setStartPosition(qint64 ms)
{
    m_startMs = ms;
    if (m_source)
        m_source->setStartPosition(ms);
}

void MovieParameter::setStopPosition(qint64 ms)
{
    m_stopMs = ms;
    if (m_source)
        m_source->setStopPosition(ms);
}

IParameterWidget *MovieParameter::createCustomWidget(QWidget *parent)
{
    m_editorCreated = true;
    if (!editorFactory())
        return nullptr;
    IParameterWidget *editor = editorFactory()(parent, this);
    // The two interfaces are unrelated types, so this is a cross-cast on the actual object; it
    // gives null for an editor that has no movie view.
    auto *view = dynamic_cast<MovieEditorView *>(editor);
    if (view && m_source) {
        view->setTitle(QFileInfo(m_source->filePath()).fileName());
        view->setPreview(m_source->largePreview());
        view->setTimecode(m_source->currentTimecode());
        // The lambda keeps a bare view pointer. With the editor's widget as context, Qt drops the
        // connection when that widget is destroyed.
        QObject *receiver = editor->widget();
        connect(m_source, &BaseMovieSource::timecodeChange, receiver ? receiver : this,
                [view](const QString &text) { view->setTimecode(text); });
    }
    return editor;
}

void MovieParameter::refreshEditors()
{
    if (!m_source)
        return;
    const QString title = QFileInfo(m_source->filePath()).fileName();
    const QPixmap preview = m_source->largePreview();
    const QString timecode = m_source->currentTimecode();
    for (IParameterWidget *editor : widgets()) {
        if (auto *view = dynamic_cast<MovieEditorView *>(editor)) {
            view->setTitle(title);
            view->setPreview(preview);
            view->setTimecode(timecode);
        }
    }
}

void MovieParameter::save(QDataStream &stream) const
{
    // Field order and types are the file format. The four zeros are 16 reserved bytes that load()
    // reads and discards.
    stream << m_volume << m_startMs << m_stopMs << m_extraFlag << m_extraValue;
    for (int i = 0; i < 4; ++i)
        stream << qint32(0);
}

bool MovieParameter::load(QDataStream &stream, quint32 version)
{
    // Reads into locals first, so a broken stream leaves the current values untouched.
    float volume = 0;
    qint64 start = 0;
    qint64 stop = 0;
    bool flag = false;
    qint64 value = 0;
    stream >> volume >> start >> stop >> flag >> value;
    qint32 reserved = 0;
    for (int i = 0; i < 4; ++i)
        stream >> reserved;
    // Checked after all fields are read, so each return below leaves the stream just behind this
    // record.
    if (stream.status() != QDataStream::Ok)
        return false;
    // Once an editor shows the values, a record read later does not change them.
    if (m_editorCreated)
        return true;
    // Older files kept microseconds; only what is read here is converted, a
    // play range already in milliseconds is never divided again.
    if (version < MillisecondsVersion) {
        // For example, 2500000 microseconds become 2500 ms.
        start /= 1000;
        stop /= 1000;
    }
    // The members are set directly: neither volumeChanged() nor the source's position setters run
    // here.
    m_volume = volume;
    m_startMs = start;
    m_stopMs = stop;
    m_extraFlag = flag;
    m_extraValue = value;
    return true;
}
