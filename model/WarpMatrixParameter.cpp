#include "model/WarpMatrixParameter.h"

#include "app/EditQuestion.h"
#include "app/LogCategory.h"
#include "app/ObjectFactory.h"
#include "model/StoreBlock.h"
#include "model/WarpOperation.h"
#include "model/WarpOperationFactory.h"

#include <QApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMessageBox>
#include <QThread>

#include <atomic>

namespace {

// First format version whose matrix is a framed block of operations.
constexpr quint32 framedVersion = 131840;

struct NoticeState
{
    WarpMatrixParameter::NoticeHook hook;
    WarpMatrixParameter::NoticeAllowed allowed;
    // Set once the notice was shown; read and written in the GUI thread, atomic
    // so that a load elsewhere cannot show it twice.
    std::atomic<bool> shown{false};
};

NoticeState &noticeState()
{
    static NoticeState state;
    return state;
}

void showDefaultNotice(const QString &title, const QString &text)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return;
    QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
}

} // namespace

WarpMatrixParameter::WarpMatrixParameter() = default;

WarpMatrixParameter::~WarpMatrixParameter()
{
    qDeleteAll(m_operations);
    m_operations.clear();
}

void WarpMatrixParameter::removeOperation(int index)
{
    if (index < 0 || index >= m_operations.size())
        return;
    delete m_operations.takeAt(index);
}

void WarpMatrixParameter::save(QDataStream &stream) const
{
    StoreBlock block(stream, StoreBlock::Write);
    StoreBlock::writeMarker(stream);
    block << qint32(m_operations.size());
    for (const WarpOperation *operation : m_operations) {
        block << QString::fromLatin1(operation->metaObject()->className());
        operation->store(block);
    }
}

void WarpMatrixParameter::load(QDataStream &stream)
{
    load(stream, framedVersion);
}

void WarpMatrixParameter::load(QDataStream &stream, quint32 version)
{
    if (version >= framedVersion && StoreBlock::peekStoreBlockMarker(stream))
        loadOperations(stream, version);
    else
        skipOldGrid(stream);
}

void WarpMatrixParameter::loadOperations(QDataStream &stream, quint32 version)
{
    registerWarpOperations();
    StoreBlock block(stream, StoreBlock::Read, version);
    qint32 count = 0;
    block >> count;
    for (qint32 i = 0; i < count && block.status() == QDataStream::Ok; ++i) {
        QString className;
        block >> className;
        if (block.status() != QDataStream::Ok)
            break;
        QObject *created = ObjectFactory::instance()->createFromStream(className, block, version);
        auto *operation = qobject_cast<WarpOperation *>(created);
        if (!operation) {
            // An unknown name yields the factory's generic object: not ours.
            delete created;
            qCWarning(lcMsg) << "Warp operation restoring is failed";
            // Records carry no length of their own, so nothing after an
            // unknown one can be found; the rest of this block is dropped and
            // the framing keeps the enclosing record in place.
            break;
        }
        if (block.status() != QDataStream::Ok) {
            qCWarning(lcMsg) << "Warp operation restoring is failed";
            delete operation;
            break;
        }
        m_operations.append(operation);
    }
}

void WarpMatrixParameter::skipOldGrid(QDataStream &stream)
{
    qint32 ignored = 0, n = 0;
    stream >> ignored >> n;
    if (stream.status() != QDataStream::Ok)
        return;
    // n x n pairs of values, each as wide as the stream's float precision.
    const qint64 valueBytes = stream.floatingPointPrecision() == QDataStream::DoublePrecision ? 8 : 4;
    // A side beyond 46340 would overflow the byte count; no such grid was ever stored.
    const qint64 total = n < 0 || n > 46340 ? -1 : qint64(n) * n * 2 * valueBytes;
    QIODevice *device = stream.device();
    const bool sized = device && !device->isSequential();
    if (total < 0 || (sized && total > device->bytesAvailable())) {
        qCWarning(lcMsg).noquote() << QStringLiteral("Old warping data is broken: a grid of %1 points does not fit the record")
                                          .arg(n);
        stream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    for (qint64 left = total; left > 0;) {
        const int chunk = int(qMin<qint64>(left, 1 << 20));
        if (stream.skipRawData(chunk) != chunk) {
            stream.setStatus(QDataStream::ReadPastEnd);
            return;
        }
        left -= chunk;
    }

    qCWarning(lcMsg) << "Old warping data is obsolete. All warping resetted.";
    NoticeState &state = noticeState();
    if (state.allowed && !state.allowed())
        return;
    if (state.shown.exchange(true))
        return;
    const QString title = QString::fromLatin1(oldFormatTitle());
    const QString text = QString::fromLatin1(oldFormatText());
    // The box opens in the middle of a project's read, which goes on after
    // it: nothing may replace, change or save the half-read project meanwhile.
    const EditQuestion open(title);
    if (state.hook)
        state.hook(title, text);
    else
        showDefaultNotice(title, text);
}

WarpMatrixParameter::NoticeHook WarpMatrixParameter::setOldFormatNoticeHook(NoticeHook hook)
{
    NoticeHook previous = std::move(noticeState().hook);
    noticeState().hook = std::move(hook);
    return previous;
}

WarpMatrixParameter::NoticeAllowed WarpMatrixParameter::setOldFormatNoticeAllowed(NoticeAllowed allowed)
{
    NoticeAllowed previous = std::move(noticeState().allowed);
    noticeState().allowed = std::move(allowed);
    return previous;
}

WarpMatrixParameter::NoticeAllowed WarpMatrixParameter::startupNoticePolicy(bool headlessAgentLoad,
                                                                           std::function<bool()> isNetworkSlave)
{
    if (headlessAgentLoad)
        return [] { return false; };
    return [isNetworkSlave = std::move(isNetworkSlave)] { return !(isNetworkSlave && isNetworkSlave()); };
}

const char *WarpMatrixParameter::oldFormatTitle()
{
    return "Attention";
}

const char *WarpMatrixParameter::oldFormatText()
{
    return "Your project contains old warping data ('Warp' tool). This version of KORBO 2 do not "
           "support this warping and all data will reset. You should make warping again using the "
           "new 'Warp' tool.";
}
