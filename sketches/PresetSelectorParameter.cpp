/*
 * Offers a sketch's preset files as selector cases and turns a choice into a file path.
 * updatePresets() scans the folder and fills both the case list and the name-to-path map, which
 * selectionChanged() and currentPresetPath() then read.
 */
#include "sketches/PresetSelectorParameter.h"

#include "sketches/QmlSketchesFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString DefaultCase = QStringLiteral("Default");

} // namespace

PresetSelectorParameter::PresetSelectorParameter(const QString &name, bool visible, PresetCallback onPresetSelected)
    : SelectorParameter(name, visible, 0, {DefaultCase}, {})
    , m_onPresetSelected(std::move(onPresetSelected))
{
    // The base is built with an empty callback because the handler needs this object.
    setOnChange([this](const QVariant &value) { selectionChanged(value); });
}

QString PresetSelectorParameter::presetsFolder() const
{
    return qmlSketchesFolder() + QStringLiteral("/Presets/") + m_sketchName;
}

void PresetSelectorParameter::updatePresets(const QString &sketchName)
{
    m_sketchName = sketchName;
    // The choice is remembered by name, because a rescan can move it to another index. With
    // "Default, a, c" and c chosen, a new file b may shift c from 2 to 3.
    const QString current = toString();
    QStringList list{DefaultCase};
    m_presetFiles.clear();
    const QDir folder(presetsFolder());
    if (!m_sketchName.isEmpty() && folder.exists()) {
        const QFileInfoList files =
            folder.entryInfoList({QStringLiteral("*.qps")}, QDir::Files, QDir::Unsorted);
        for (const QFileInfo &file : files) {
            m_presetFiles.insert(file.baseName(), file.absoluteFilePath());
            list << file.baseName();
        }
    }
    setCases(list);
    const int at = list.indexOf(current);
    if (at >= 0)
        setIntValue(at);
}

QString PresetSelectorParameter::currentPresetPath() const
{
    const QString name = toString();
    // "Default" has no file and gives an empty path.
    if (name == DefaultCase)
        return QString();
    return m_presetFiles.value(name);
}

void PresetSelectorParameter::selectionChanged(const QVariant &value)
{
    // An index from outside (OSC) may lie beyond the cases: it names
    // nothing, and nothing is loaded.
    const int index = value.toInt();
    if (index < 0 || index >= cases().size() || !m_onPresetSelected)
        return;
    const QString name = cases().at(index);
    // "Default" is not put in the map by hand, so its lookup yields the empty path that stands for
    // it.
    m_onPresetSelected(m_presetFiles.value(name));
}
