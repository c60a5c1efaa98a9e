#pragma once

#include "model/SelectorParameter.h"

#include <QMap>
#include <QString>

#include <functional>

// The "Presets selector" of a sketch source: "Default" followed by the base
// names of the sketch's preset files (*.qps in <sketch folder>/Presets/<sketch
// base name>). Choosing a case calls back with the preset file's path (empty
// for "Default"). The choice itself is never stored. GUI thread only.
class PresetSelectorParameter : public SelectorParameter
{
public:
    using PresetCallback = std::function<void(const QString &path)>;

    PresetSelectorParameter(const QString &name, bool visible, PresetCallback onPresetSelected);

    void updatePresets(const QString &sketchName);
    QString presetsFolder() const;
    QString currentPresetPath() const;
    QString sketchName() const { return m_sketchName; }
    const QMap<QString, QString> &presetFiles() const { return m_presetFiles; }

    void save(QDataStream &) const override {}
    void load(QDataStream &) override {}

private:
    void selectionChanged(const QVariant &value);

    PresetCallback m_onPresetSelected;
    QMap<QString, QString> m_presetFiles;
    QString m_sketchName;
};
