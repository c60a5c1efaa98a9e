/*
 * Lets the operator pick or type a stream link, and turns the widgets' state into a device record.
 * The constructor moves the stored links out of the context's start parameters into m_recent and
 * fills the combo box from it; the destructor puts them back, reordered. deviceInfo() reads the
 * widgets directly, so it has to be called while the dialog exists. The context is a plain pointer
 * used again on destruction, so it must outlive the dialog; with a null one nothing is loaded or
 * saved.
 */
#include "widgets/OpenLinkForm.h"

#include "app/WorkContext.h"
#include "sources/CapDeviceInfo.h"
#include "widgets/AddCancelRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QString recentKey(int index)
{
    return QStringLiteral("LATEST_MRL_") + QString::number(index);
}

const QString CachingKey = QStringLiteral("NETWORK-CACHING");

} // namespace

OpenLinkForm::OpenLinkForm(WorkContext *context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , m_context(context)
{
    setObjectName(QStringLiteral("OpenLinkForm"));
    setWindowTitle(tr("Media source"));
    resize(435, 217);

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *linkLabel = new QLabel(tr("Link (MRL):"), this);
    linkLabel->setObjectName(QStringLiteral("label"));
    m_link = new QComboBox(this);
    m_link->setObjectName(QStringLiteral("comboBoxLink"));
    m_link->setEditable(true);
    m_link->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_link->setFixedHeight(InputHeight);
    form->addRow(linkLabel, m_link);
    m_enableCache = new QCheckBox(tr("Enable caching"), this);
    m_enableCache->setObjectName(QStringLiteral("checkBoxEnableCache"));
    m_enableCache->setChecked(true);
    m_enableCache->setFixedHeight(InputHeight);
    form->addRow(QString(), m_enableCache);
    auto *cacheLabel = new QLabel(tr("Network cache:"), this);
    cacheLabel->setObjectName(QStringLiteral("label_3"));
    m_caching = new QSpinBox(this);
    m_caching->setObjectName(QStringLiteral("spinBoxNetworkCaching"));
    // The range comes before the value: a new spin box stops at 99 and would cut 1000 down to
    // that.
    m_caching->setRange(300, 10000);
    m_caching->setSingleStep(100);
    m_caching->setValue(1000);
    m_caching->setSuffix(QStringLiteral(", msec"));
    m_caching->setPrefix(QString());
    m_caching->setFixedHeight(InputHeight);
    form->addRow(cacheLabel, m_caching);
    layout->addLayout(form);

    const AddCancelRow buttons = AddCancelRow::addTo(this, layout, ButtonHeight);
    m_save = buttons.add;
    m_cancel = buttons.cancel;

    if (m_context) {
        QMap<QString, QString> &parameters = m_context->startParameters();
        for (int i = 0; i < MaxRecentLinks; ++i) {
            const QString key = recentKey(i);
            // take() removes the entry, so a list that comes back shorter leaves no old keys
            // behind. Missing slots are skipped.
            if (parameters.contains(key))
                m_recent.insert(i, parameters.take(key));
        }
        // The cache time is only read and stays in the map. setValue() clamps it to 300..10000, so
        // text that is no number gives 0 and ends up as 300.
        if (parameters.contains(CachingKey))
            m_caching->setValue(parameters.value(CachingKey).toInt());
    }
    // The first item added to an empty combo box becomes current, so the newest link is
    // preselected.
    for (const QString &link : qAsConst(m_recent))
        m_link->addItem(link);

}

OpenLinkForm::~OpenLinkForm()
{
    if (!m_context)
        return;
    // The child widgets are still alive here; the QWidget base destructor deletes them later.
    const QString current = m_link->currentText();
    for (auto it = m_recent.begin(); it != m_recent.end();) {
        if (it.value() == current)
            it = m_recent.erase(it);
        else
            ++it;
    }
    // QMap iterates in ascending key order, so -1 comes first. With A, B, C at 0, 1, 2 and B in
    // use, B is erased and reinserted, and B, A, C are written to slots 0, 1, 2.
    m_recent.insert(-1, current);
    QMap<QString, QString> &parameters = m_context->startParameters();
    int index = 0;
    for (const QString &link : qAsConst(m_recent))
        parameters.insert(recentKey(index++), link);
    parameters.insert(CachingKey, QString::number(m_caching->value()));
}

CapDeviceInfo OpenLinkForm::deviceInfo() const
{
    CapDeviceInfo info;
    info.kind = CapDeviceInfo::NetworkStream;
    info.name = m_link->currentText();
    info.frameRate = 25.0f;
    info.networkCaching = m_enableCache->isChecked() ? float(m_caching->value()) : -1.0f;
    return info;
}

OpenLinkForm::Options OpenLinkForm::ffmpegOptions()
{
    // The options are nested: the outer hash maps "avformat" to a hash of its own, with the values
    // as strings.
    QVariantHash format;
    format.insert(QStringLiteral("overrun_nonfatal"), QStringLiteral("1"));
    format.insert(QStringLiteral("fifo_size"), QStringLiteral("8192"));
    Options options;
    options.insert(QStringLiteral("avformat"), format);
    return options;
}
