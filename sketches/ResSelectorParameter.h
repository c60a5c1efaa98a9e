#pragma once

#include "model/SelectorParameter.h"

#include <QHash>
#include <QList>
#include <QSize>
#include <QStringList>

#include <functional>

class PopupWindow;
class QWidget;

// The "Rendering resolution" selector of a sketch source: named sizes, a
// "Custom..." entry that opens a small popup for a size of one's own, and the
// custom entries made so far. Saved as the applied size packed in a uint
// (height in the high 16 bits); custom entries themselves are not stored.
// GUI thread only.
class ResSelectorParameter : public SelectorParameter
{
public:
    using SizeCallback = std::function<void(const QSize &)>;
    static constexpr int FallbackIndex = 7; // "1024×768 (XGA)"
    static constexpr int MinCustomSide = 16;
    static constexpr int MaxCustomSide = 16384;

    // The sketch source's list: 33 named sizes (without "Custom...").
    static QStringList standardNames();
    static QList<QSize> standardSizes();
    static QString sizeName(const QSize &size);

    ResSelectorParameter(const QString &name, bool visible, int defaultIndex, const QStringList &names,
                         const QList<QSize> &sizes, SizeCallback onSizeChanged);
    ~ResSelectorParameter() override;

    int addCustomSize(const QSize &size);
    void ApplyCustom(const QSize &size);
    int indexOfSize(const QSize &size) const;
    QSize appliedSize() const { return m_appliedSize; }
    int appliedIndex() const { return m_appliedIndex; }
    QList<QSize> sizes() const { return m_sizes; }
    // Runs the change notification (the size is requested again).
    void reapply() { onChangeParameter(); }

    void save(QDataStream &stream) const override;
    // Without a version: the current format.
    void load(QDataStream &stream) override;
    void load(QDataStream &stream, quint32 version);
    // The entry a stored value names: a packed size from 0x20300 on (entry 7
    // when no entry has it), an index before.
    int indexFromStored(uint v, quint32 version) const;
    void applyStored(uint v, quint32 version);
    QString toString() const override;
    IParameterWidget *createWidget(QWidget *parent) override;
    void showCustomPopup(const QString &text);
    PopupWindow *customPopup(QWidget *parent) const { return m_customPopups.value(parent); }

private:
    void selectionChanged(const QVariant &value);
    void showPopup(PopupWindow *popup, const QString &text);

    QStringList m_names;
    QList<QSize> m_sizes;
    SizeCallback m_onSizeChanged;
    QHash<QWidget *, PopupWindow *> m_customPopups;
    int m_appliedIndex = 0;
    QSize m_appliedSize;
};
