// The sketch source's stored block and its presets: both hold the sketch
// parameters' values by name.
#include "sketches/QMLEditorSource2.h"

#include "app/FileDialogs.h"
#include "app/LogCategory.h"
#include "model/Parameter.h"
#include "model/RecordIO.h"
#include "model/SourceHost.h"
#include "model/StoreBlock.h"
#include "app/WorkContext.h"
#include "sketches/PresetSelectorParameter.h"
#include "sketches/ResSelectorParameter.h"
#include "sketches/SketchValues.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QWidget>

namespace {

// What a stored block holds, read whole before anything is applied.
struct StoredBlock
{
    QVariant playback[3]; // before 0x20300: duration, fade in, fade out
    QVariant resolution;
    QVariant transparent;
    QHash<QString, QVariant> values;
    QVariant fullscreen;
    QVariant showOnStart;
    QString uiScreenName;
    // These two flags record which optional tail parts the block held, so restore can leave the
    // present settings alone where a block ends early.
    bool hasScreenFlags = false;
    bool hasScreenName = false;
};

// Takes the fields in the order store writes them, with three playback values in front for
// versions below FramedVersion. It stops at the first read that fails and may then leave out
// partly filled, so the caller must drop it on false. Everything after the sketch values is
// optional, and only the end of the block tells whether it is there.
bool readBlock(QDataStream &block, quint32 version, StoredBlock &out)
{
    if (version < QMLEditorSource2::FramedVersion) {
        for (QVariant &v : out.playback) {
            if (!RecordIO::readVariant(block, v))
                return false;
        }
    }
    if (!RecordIO::readVariant(block, out.resolution) || !RecordIO::readVariant(block, out.transparent))
        return false;
    if (!SketchValues::read(block, out.values))
        return false;
    // Older blocks can carry one more value here. It has to be read to move past it, or it would
    // be taken for the fullscreen setting below.
    if (version < QMLEditorSource2::FramedVersion && !block.atEnd()) {
        QVariant ignored;
        if (!RecordIO::readVariant(block, ignored))
            return false;
    }
    // The two settings come as a pair: a block that ends after the first one counts as damaged.
    if (!block.atEnd()) {
        if (!RecordIO::readVariant(block, out.fullscreen) || !RecordIO::readVariant(block, out.showOnStart))
            return false;
        out.hasScreenFlags = true;
    }
    if (!block.atEnd()) {
        if (!RecordIO::readString(block, out.uiScreenName))
            return false;
        out.hasScreenName = true;
    }
    return block.status() == QDataStream::Ok;
}

} // namespace

// The order of the writes is the format: readBlock takes the fields back by position, not by name,
// so a field added or moved here needs the same change there. The base class writes its part
// first, ahead of the block.
void QMLEditorSource2::store(QDataStream &stream) const
{
    AreaSource::store(stream);
    StoreBlock block(stream, StoreBlock::Write);
    StoreBlock::writeMarker(stream);
    m_resolution->save(block);
    m_transparentBg->save(block);
    savePreset(block);
    m_fullscreen->save(block);
    m_showOnStart->save(block);
    // The name is written even when it is empty, so restoring such a block clears a name set
    // since.
    block << m_uiScreenName;
}

// Reads the whole block into a local StoredBlock before applying it. From FramedVersion on, the
// base class's own part comes first in the stream; for older versions that part is not read, and
// the three playback values in the block stand in its place.
bool QMLEditorSource2::restore(QDataStream &stream, quint32 version)
{
    qCDebug(lcMsg).noquote() << "QML restore:" << caption();
    if (version >= FramedVersion && !AreaSource::restore(stream, version))
        return false;
    StoreBlock block(stream, StoreBlock::Read, version);
    if (stream.status() != QDataStream::Ok)
        return false;
    StoredBlock stored;
    // A cut or damaged block changes nothing of the source.
    if (!readBlock(block, version, stored)) {
        qCWarning(lcMsg).noquote() << "QML restore: the stored block of" << caption() << "is damaged";
        return false;
    }
    if (version < FramedVersion) {
        // Pairs with the stored playback values by index, so this order must stay duration, fade
        // in, fade out.
        Parameter *base[3] = {durationParameter(), fadeInParameter(), fadeOutParameter()};
        for (int i = 0; i < 3; ++i)
            base[i]->setValue(stored.playback[i]);
    }
    m_resolution->applyStored(stored.resolution.toUInt(), version);
    if (version < ShiftedResolutionVersion) {
        // Older lists had two entries fewer at their head.
        const bool was = m_resolution->blockSignals(true);
        // An entry at position 3 in the older list is at position 5 now. Signals are held back
        // during the correction, and the earlier blocking state is put back afterwards instead of
        // simply being switched off.
        m_resolution->setIntValue(m_resolution->toInt() + 2);
        m_resolution->blockSignals(was);
    }
    m_transparentBg->setValue(stored.transparent);
    // The flag is kept twice, in the parameter and in m_transparent, and both must agree after a
    // restore.
    m_transparent.store(m_transparentBg->toBool());
    // Must be set before applyPresetValues, which takes its values from here.
    m_presetValues = stored.values;
    // Values brought back while no loaded sketch holds them (a project
    // opened before its sketch loads, or whose sketch never loads; an undo
    // during a reload) are what the items take when they come, and what
    // every save writes until then.
    if (m_holdingValues)
        m_heldValues = stored.values;
    applyPresetValues();
    if (stored.hasScreenFlags) {
        m_fullscreen->setValue(stored.fullscreen);
        m_showOnStart->setValue(stored.showOnStart);
    }
    if (stored.hasScreenName)
        m_uiScreenName = stored.uiScreenName;
    return true;
}

// Starts from the held values and lays the live parameters over them, so a live value wins where
// both have the name. With a=1 and b=2 held and a live b of 5, the result is a=1, b=5.
QHash<QString, QVariant> QMLEditorSource2::sketchValues() const
{
    QHash<QString, QVariant> values = m_heldValues;
    for (Parameter *p : m_sketchParameters)
        values.insert(p->name(), p->value());
    return values;
}

// Merges instead of replacing: held names the preset doesn't mention keep their values, while
// restore swaps the whole set. Outside a holding period it does nothing, as the live parameters
// carry the values then.
void QMLEditorSource2::holdChosenValues(const QHash<QString, QVariant> &values)
{
    if (!m_holdingValues)
        return;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        m_heldValues.insert(it.key(), it.value());
}

// Matches by name only. A value with no parameter of that name is skipped, and a parameter with no
// stored value stays as it is. If two parameters share a name, the later one in the list gets the
// value.
void QMLEditorSource2::applyPresetValues()
{
    QHash<QString, Parameter *> byName;
    for (Parameter *p : std::as_const(m_sketchParameters))
        byName.insert(p->name(), p);
    for (auto it = m_presetValues.constBegin(); it != m_presetValues.constEnd(); ++it) {
        if (Parameter *p = byName.value(it.key()))
            p->setValue(it.value());
    }
}

// Touches the live parameters only; m_presetValues and m_heldValues keep what they had.
void QMLEditorSource2::loadDefaultPreset()
{
    qCDebug(lcMsg).noquote() << "QML load default preset:" << caption();
    for (Parameter *p : std::as_const(m_sketchParameters))
        p->resetToDefault();
}

// Parses into a local set first, so an empty path, an unreadable or oversized file or a failed
// parse leaves the current values untouched.
void QMLEditorSource2::loadPresetFile(const QString &path)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Presets are a few hundred bytes; a file far larger is no preset.
    constexpr qint64 MaxPresetBytes = 16 * 1024 * 1024;
    // Checked before readAll, which would bring the whole file into memory.
    if (file.size() > MaxPresetBytes)
        return;
    QHash<QString, QVariant> values;
    if (!SketchValues::readPreset(file.readAll(), values))
        return;
    m_presetValues = values;
    holdChosenValues(values);
    applyPresetValues();
}

// Reads what savePreset writes. The live parameters and the held values change only after a
// complete read.
bool QMLEditorSource2::loadPreset(QDataStream &stream)
{
    QHash<QString, QVariant> values;
    const bool ok = SketchValues::read(stream, values);
    m_presetValues = values;
    if (ok) {
        holdChosenValues(values);
        applyPresetValues();
    }
    return ok;
}

// Also used by store, so a project saved while the sketch is not loaded still carries the held
// values.
void QMLEditorSource2::savePreset(QDataStream &stream) const
{
    SketchValues::write(stream, sketchValues());
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
// leaves an earlier preset as it was. A failed write also makes commit fail, which is why the
// result of write is not looked at.
bool QMLEditorSource2::savePresetFile(const QString &path) const
{
    if (path.isEmpty())
        return false;
    const QHash<QString, QVariant> values = sketchValues();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(SketchValues::presetBytes(values));
    if (!file.commit()) {
        qCWarning(lcMsg).noquote() << "QML preset" << path << "could not be written:" << file.errorString();
        return false;
    }
    return true;
}

// The start path may be a folder or an existing preset. A path that does not exist is taken for a
// folder and created, so the dialog has somewhere to open.
void QMLEditorSource2::savePresetAs(const QString &startPath)
{
    const QFileInfo start(startPath);
    if (!start.exists())
        QDir().mkpath(start.absoluteFilePath());
    WorkContext *context = m_host ? m_host->workContext() : nullptr;
    QWidget *parent = context && context->mainWindow() ? context->mainWindow()->window() : nullptr;
    QFileDialog dialog(parent, QStringLiteral("QML preset save as..."), start.absoluteFilePath(),
                       QStringLiteral("QML sketch preset (*.qps)"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("qps"));
    dialog.setFileMode(QFileDialog::AnyFile);
    if (start.isFile())
        dialog.selectFile(start.absoluteFilePath());
    // The show goes on while the dialog is open: an undo or a new source
    // may take this sketch away meanwhile, and its values with it.
    const QPointer<QMLEditorSource2> self(this);
    const int result = execFileDialog(dialog);
    // No member may be used between the dialog's return and this test, since the object may have
    // been deleted meanwhile.
    if (!self) {
        qCInfo(lcMsg).noquote() << "QML preset not saved: the sketch was removed while its dialog was open";
        return;
    }
    if (result != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return;
    savePresetFile(chosen.first());
    // The list is refreshed first so that the new file can be found in it by its base name. A name
    // that isn't listed gives -1, and the selection then stays as it is.
    m_presets->updatePresets(m_presets->sketchName());
    const int at = m_presets->cases().indexOf(QFileInfo(chosen.first()).baseName());
    if (at >= 0)
        m_presets->setIntValue(at);
}

// The list is rebuilt whether or not the removal worked, so it follows what is on disk.
void QMLEditorSource2::removePresetFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo file(path);
    file.dir().remove(file.fileName());
    m_presets->updatePresets(m_presets->sketchName());
}

// Index 0 saves over the current preset, or asks for a name when there is none; 1 always asks,
// starting from the current preset if there is one; 2 deletes the current preset. Other indexes do
// nothing.
void QMLEditorSource2::presetCommand(int index)
{
    const QString path = m_presets->currentPresetPath();
    switch (index) {
    case 0:
        if (path.isEmpty())
            savePresetAs(m_presets->presetsFolder());
        else
            savePresetFile(path);
        break;
    case 1:
        savePresetAs(path.isEmpty() ? m_presets->presetsFolder() : path);
        break;
    case 2:
        removePresetFile(path);
        break;
    default:
        break;
    }
}
