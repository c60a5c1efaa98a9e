/*
 * Keeps a list of resolutions as two parallel lists, names and sizes, joined by index, with a
 * "Custom..." entry after the ones passed in. A choice runs through selectionChanged, which
 * records the applied index and size and calls the size callback. "Custom..." applies nothing by
 * itself: it opens a popup whose OK button appends the entered size and selects it. Saving writes
 * the applied size, not the index, and loading looks that size up in the list again.
 */
#include "sketches/ResSelectorParameter.h"

#include "app/LogCategory.h"
#include "model/IParameterWidget.h"
#include "model/RecordIO.h"
#include "widgets/ButtonWidget.h"
#include "widgets/PopupWindow.h"

#include <QComboBox>
#include <QDataStream>
#include <QHBoxLayout>
#include <QImage>
#include <QSpinBox>

namespace {

const QChar Times(0x00D7);

struct NamedSize
{
    // Empty for a bare size; null marks the entry whose suffix has a character outside Latin-1,
    // which standardNames puts together itself.
    const char *suffix; // after "W×H"
    int width;
    int height;
};

// The "−" of "SXGA−" is U+2212, written out below.
const NamedSize Standard[] = {
    {"", 40, 30},           {"", 80, 60},           {" (QQVGA)", 160, 120},  {" (QVGA)", 320, 240},
    {"", 512, 512},         {" (VGA)", 640, 480},   {" (SVGA)", 800, 600},   {" (XGA)", 1024, 768},
    {"", 1024, 1024},       {" (HDTV)", 1280, 720}, {nullptr, 1280, 960},    {" (SXGA)", 1280, 1024},
    {" (SXGA+)", 1400, 1050}, {" (HDV1080)", 1440, 1080}, {" (UXGA)", 1600, 1200},
    {" (WSXGA+)", 1680, 1050}, {" (Full HD)", 1920, 1080}, {" (WUXGA)", 1920, 1200},
    {" (TXGA)", 1920, 1400}, {"", 1920, 1440},      {" (QWXGA)", 2048, 1152}, {"", 2048, 2048},
    {" (Quad HD)", 2560, 1440}, {" (WQXGA)", 2560, 1600}, {" (QSXGA+)", 2800, 2100},
    {" (QUXGA)", 3200, 2400}, {" (4K UHD)", 3840, 2160}, {" (4K)", 4096, 2304},
    {" (HXGA)", 4096, 3072}, {"", 4096, 4096},      {" (5K)", 5120, 2160},   {" (8K UHD)", 7680, 4320},
    {" (8K)", 8192, 4608},
};

const QString CustomName = QStringLiteral("Custom...");

} // namespace

QString ResSelectorParameter::sizeName(const QSize &size)
{
    return QStringLiteral("%1%2%3").arg(size.width()).arg(Times).arg(size.height());
}

QStringList ResSelectorParameter::standardNames()
{
    QStringList names;
    for (const NamedSize &s : Standard) {
        const QString base = sizeName(QSize(s.width, s.height));
        if (s.suffix)
            names << base + QString::fromLatin1(s.suffix);
        else
            names << base + QStringLiteral(" (SXGA") + QChar(0x2212) + QLatin1Char(')');
    }
    return names;
}

// Runs through the table in the same order as standardNames, so an index means the same resolution
// in both results.
QList<QSize> ResSelectorParameter::standardSizes()
{
    QList<QSize> sizes;
    for (const NamedSize &s : Standard)
        sizes << QSize(s.width, s.height);
    return sizes;
}

// Both lists get one entry more, "Custom..." and a 16×16 filler, so that an index fits both. The
// names and sizes passed in must be equally long for this to hold.
ResSelectorParameter::ResSelectorParameter(const QString &name, bool visible, int defaultIndex,
                                           const QStringList &names, const QList<QSize> &sizes,
                                           SizeCallback onSizeChanged)
    : SelectorParameter(name, visible, defaultIndex, QStringList(names) << CustomName, {})
    , m_names(QStringList(names) << CustomName)
    , m_sizes(QList<QSize>(sizes) << QSize(16, 16))
    , m_onSizeChanged(std::move(onSizeChanged))
    , m_appliedIndex(defaultIndex)
{
    setOnChange([this](const QVariant &value) { selectionChanged(value); });
    if (defaultIndex >= 0 && defaultIndex < m_sizes.size())
        m_appliedSize = m_sizes.at(defaultIndex);
}

ResSelectorParameter::~ResSelectorParameter()
{
    // The popups are children of their anchors' windows; those may be gone.
    const QHash<QWidget *, PopupWindow *> popups = m_customPopups;
    // Deleting a popup emits destroyed, whose handler removes it from m_customPopups. The loop
    // therefore runs over a copy, with the member already emptied.
    m_customPopups.clear();
    for (PopupWindow *popup : popups)
        delete popup;
}

void ResSelectorParameter::selectionChanged(const QVariant &value)
{
    const int index = value.toInt();
    if (index < 0 || index >= m_names.size()) {
        qWarning() << "Unknow resolution's selector data:" << index;
        return;
    }
    // The applied index and size stay as they were, so closing the popup can go back to them.
    if (m_names.at(index).startsWith(QLatin1String("Custom")))
        return;
    m_appliedIndex = index;
    m_appliedSize = m_sizes.at(index);
    if (m_onSizeChanged)
        m_onSizeChanged(m_appliedSize);
}

// Appends behind "Custom...", so existing indexes don't move: with three sizes "Custom..." is 3
// and the first added size is 4. Duplicates aren't looked for; indexOfSize finds the first.
int ResSelectorParameter::addCustomSize(const QSize &size)
{
    m_names << sizeName(size);
    m_sizes << size;
    setCases(m_names);
    return m_names.size() - 1;
}

void ResSelectorParameter::ApplyCustom(const QSize &size)
{
    // The entry must be in both lists before setValue selects its index, since selectionChanged
    // reads them by that index.
    const int index = addCustomSize(size);
    qCDebug(lcMsg) << "ApplyCustom - val=" << index;
    setValue(index);
}

int ResSelectorParameter::indexOfSize(const QSize &size) const
{
    for (int i = 0; i < m_sizes.size(); ++i) {
        if (m_sizes.at(i) == size)
            return i;
    }
    return -1;
}

void ResSelectorParameter::save(QDataStream &stream) const
{
    // Height goes in the upper 16 bits, width in the lower: 1920×1080 is 0x0780 by 0x0438 and
    // packs to 0x04380780.
    const uint packed = (uint(m_appliedSize.height()) << 16) | (uint(m_appliedSize.width()) & 0xFFFFu);
    RecordIO::writeVariant(stream, QVariant(packed));
}

void ResSelectorParameter::load(QDataStream &stream)
{
    load(stream, 0x20300);
}

void ResSelectorParameter::load(QDataStream &stream, quint32 version)
{
    QVariant stored;
    // A failed read leaves the current selection as it is.
    if (!RecordIO::readVariant(stream, stored))
        return;
    applyStored(stored.toUInt(), version);
}

int ResSelectorParameter::indexFromStored(uint v, quint32 version) const
{
    // Before 0x20300 the stored number is the list index itself; from then on it is the packed
    // size written by save.
    if (version < 0x20300)
        return int(v);
    // 0x04380780 gives back 1920×1080. A size that isn't in the list at that moment, such as a
    // custom one not added yet, ends up at FallbackIndex.
    const QSize size(qint16(v & 0xFFFFu), qint16(v >> 16));
    const int index = indexOfSize(size);
    return index < 0 ? FallbackIndex : index;
}

void ResSelectorParameter::applyStored(uint v, quint32 version)
{
    const int index = indexFromStored(v, version);
    setValue(index);
    // Set here as well, because selectionChanged returns early for "Custom..." and for an index
    // outside the list.
    m_appliedIndex = index;
}

QString ResSelectorParameter::toString() const
{
    const int i = value().toInt();
    if (i >= 0 && i < m_names.size())
        return m_names.at(i);
    // Outside the list, values up to 100, negative ones included, have no name; larger ones are
    // read as a packed size, with the width in the low half.
    if (i <= 100)
        return QStringLiteral("Unknow");
    const uint packed = uint(i);
    return sizeName(QSize(int(packed & 0xFFFFu), int(packed >> 16)));
}

IParameterWidget *ResSelectorParameter::createWidget(QWidget *parent)
{
    IParameterWidget *w = SelectorParameter::createWidget(parent);
    qCDebug(lcMsg) << "Create selector widget for:" << parent;
    auto *combo = w ? dynamic_cast<QComboBox *>(w->widget()) : nullptr;
    // One popup for each parent: a further widget made for the same parent is returned without
    // one.
    if (!combo || m_customPopups.contains(parent))
        return w;

    auto *popup = new PopupWindow(combo);
    popup->setGrabsKeyboard(false);
    popup->setAutoFillBackground(true);
    QPalette palette = popup->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(0, 0, 0, 255)));
    popup->setPalette(palette);
    auto *layout = new QHBoxLayout(popup);
    layout->setSpacing(4);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *width = new QSpinBox(popup);
    auto *height = new QSpinBox(popup);
    for (QSpinBox *box : {width, height}) {
        box->setRange(MinCustomSide, MaxCustomSide);
        box->setFixedHeight(32);
        layout->addWidget(box);
    }
    width->setObjectName(QStringLiteral("customWidth"));
    height->setObjectName(QStringLiteral("customHeight"));
    auto *ok = new ButtonWidget(QStringLiteral("OK"), popup, QImage(), QImage(), QImage());
    ok->setFixedHeight(32);
    layout->addWidget(ok);

    // ApplyCustom comes before hide, so that if hiding emits closed, the handler below selects the
    // new entry and not the previous one.
    QObject::connect(ok, &ButtonWidget::clicked, popup, [this, popup, width, height] {
        ApplyCustom(QSize(width->value(), height->value()));
        popup->hide();
    });
    // Closing without OK moves the selection from "Custom..." back to the last applied entry.
    QObject::connect(popup, &PopupWindow::closed, popup, [this] { setValue(m_appliedIndex); });
    // textActivated also fires when the user picks the current entry again, but not when code
    // changes the selection, so loading a value doesn't open the popup.
    QObject::connect(combo, &QComboBox::textActivated, popup,
                     [this, popup](const QString &text) { showPopup(popup, text); });
    // A popup can be destroyed before this parameter is; dropping its entry keeps a dangling
    // pointer out of the hash.
    QObject::connect(popup, &QObject::destroyed, this, [this, parent] { m_customPopups.remove(parent); });
    m_customPopups.insert(parent, popup);
    return w;
}

// Opens the popup at each visible anchor; showPopup ignores a text that doesn't begin with
// "Custom".
void ResSelectorParameter::showCustomPopup(const QString &text)
{
    for (PopupWindow *popup : std::as_const(m_customPopups)) {
        if (popup->owner() && popup->owner()->isVisible())
            showPopup(popup, text);
    }
}

void ResSelectorParameter::showPopup(PopupWindow *popup, const QString &text)
{
    QWidget *anchor = popup->owner();
    if (!anchor || !text.startsWith(QLatin1String("Custom")))
        return;
    // The position is in the coordinates of the anchor's window: a bottom-left corner at (100, 59)
    // puts the popup at (96, 60).
    const QPoint corner = anchor->mapTo(anchor->window(), anchor->rect().bottomLeft()) + QPoint(-4, 1);
    popup->setFixedSize(anchor->width(), 48);
    // The boxes are found by the object names given in createWidget and start from the applied
    // size, limited to their range.
    if (auto *w = popup->findChild<QSpinBox *>(QStringLiteral("customWidth")))
        w->setValue(m_appliedSize.width());
    if (auto *h = popup->findChild<QSpinBox *>(QStringLiteral("customHeight")))
        h->setValue(m_appliedSize.height());
    popup->move(corner);
    popup->show();
    popup->raise();
}
