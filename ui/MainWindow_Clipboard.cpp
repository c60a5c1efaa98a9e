// Copy and paste of project items through the system clipboard, shared by
// every running instance: slices and groups in slice mode, vector masks in
// mask mode (model/ClipboardPayload.h has both formats).
#include "ui/MainWindow.h"

#include "app/EditQuestion.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "model/Area.h"
#include "model/ClipboardPayload.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "model/VectorMask.h"
#include "ui/ProjectExplorer.h"

#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QMimeData>
#include <QMutexLocker>
#include <QSet>

namespace {

// A mask of a slice on the edited side: the slice id above, the mask's
// index below.
qint64 maskKey(int sliceId, int maskIndex)
{
    return (qint64(sliceId) << 16) | qint64(maskIndex & 0xFFFF);
}

void putOnClipboard(const QString &mimeType, const QByteArray &bytes)
{
    auto *mime = new QMimeData;
    mime->setData(mimeType, bytes);
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

// Every polygon point and, of every curve segment, the end point and both
// control points.
void moveFigure(VectorMask *mask, const QPointF &offset)
{
    for (QPointF &point : *mask)
        point += offset;
    for (VectorFigureNode &node : mask->nodes) {
        node.point += offset;
        node.handleIn += offset;
        node.handleOut += offset;
    }
}

} // namespace

void MainWindow::writeClipboardElement(QDataStream &stream, MapPrimitive *element)
{
    ClipboardPayload::writeElement(stream, element);
}

MapPrimitive *MainWindow::pasteElement(QDataStream &stream, int version, MapPrimitive *parent)
{
    return m_project ? ClipboardPayload::pasteElement(*m_project, stream, quint32(version), parent) : nullptr;
}

void MainWindow::copyToClipboard()
{
    if (!m_project)
        return;
    if (m_project->editMode() == 0) {
        QList<MapPrimitive *> selected;
        if (!itemsForEntry(tr("Copy"), &selected))
            return;
        if (selected.isEmpty()) {
            // The clipboard keeps what it held.
            explainNoAction(tr("Copy: no slice is selected."));
            return;
        }
        putOnClipboard(ClipboardPayload::sliceMimeType(), ClipboardPayload::writeSlices(selected));
        return;
    }

    // Mask mode: the masks of the edited side whose every point is selected.
    const int side = m_project->inputMode() ? VectorMask::InputSide : VectorMask::OutputSide;
    QHash<qint64, int> unselected;
    for (Area *slice : m_project->areas(false)) {
        const QList<VectorMask *> &masks = slice->masks(side);
        for (int j = 0; j < masks.size() && j <= 0xFFFF; ++j)
            unselected.insert(maskKey(slice->id(), j), masks.at(j)->size());
    }
    if (m_canvas) {
        // A point listed twice counts once; corners belong to no mask.
        QSet<QPair<qint64, int>> counted;
        for (const CanvasPointRef &ref : m_canvas->selectedPoints()) {
            if (!ref.primitive || !ref.primitive->hasFlags(Element::SliceFlag) || ref.group < 0)
                continue;
            const qint64 key = maskKey(ref.primitive->id(), ref.group);
            if (!counted.contains(qMakePair(key, ref.index))) {
                counted.insert(qMakePair(key, ref.index));
                unselected[key] -= 1;
            }
        }
    }
    // In the project's order of the slices and each slice's order of its
    // masks, not the hash's: the clipboard's bytes are the same for the same
    // selection in every process.
    QList<VectorMask *> copied;
    for (Area *slice : m_project->areas(false)) {
        const QList<VectorMask *> &masks = slice->masks(side);
        for (int j = 0; j < masks.size() && j <= 0xFFFF; ++j) {
            if (unselected.value(maskKey(slice->id(), j), -1) == 0)
                copied.append(masks.at(j));
        }
    }
    if (copied.isEmpty()) {
        explainNoAction(tr("Copy: no mask has all its points selected."));
        return;
    }
    putOnClipboard(ClipboardPayload::maskMimeType(), ClipboardPayload::writeMasks(copied));
}

void MainWindow::pasteFromClipboard()
{
    // The item current when the menu opened: its group takes the slices,
    // or it takes the masks.
    MapPrimitive *current = nullptr;
    if (!itemsForEntry(tr("Paste"), nullptr, &current))
        return;
    if (EditQuestion::refuses(tr("Paste")))
        return;
    if (!m_project)
        return;
    const QMimeData *mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const bool slices = mime && mime->hasFormat(ClipboardPayload::sliceMimeType());
    const bool masks = mime && mime->hasFormat(ClipboardPayload::maskMimeType());
    if (!slices && !masks) {
        explainNoAction(tr("Paste: the clipboard holds no slices or masks."));
        return;
    }

    if (slices) {
        const QByteArray bytes = mime->data(ClipboardPayload::sliceMimeType());
        // Pasted items join the current item's group.
        MapPrimitive *parent = current && current->parentId() != -1 ? current->parentGroup() : nullptr;
        const bool wereBlocked = m_project->blockSignals(true);
        // One undo state for the whole paste, not one for each item.
        const bool wasSuspended = m_project->historySuspended();
        m_project->setHistorySuspended(true);
        MapPrimitive *first = ClipboardPayload::pasteSlices(*m_project, bytes, parent);
        m_project->setHistorySuspended(wasSuspended);
        if (first)
            m_project->captureHistoryState();
        m_project->blockSignals(wereBlocked);
        emit m_project->projectChanged();
        emit m_project->currentPrimitiveChanged();
        // The rows of the pasted items are made now, not on the explorer's
        // next refresh, so that the first one can be selected by its row.
        if (first && m_explorer) {
            m_explorer->rebuildRows();
            m_explorer->selectById(first->id());
        }
        if (!first)
            explainNoAction(tr("Paste: the slices on the clipboard could not be read."));
        return;
    }

    auto *slice = qobject_cast<Area *>(current);
    if (!slice) {
        explainNoAction(tr("Paste: masks go into the current slice; select a slice first."));
        return;
    }
    const int side = m_project->inputMode() ? VectorMask::InputSide : VectorMask::OutputSide;
    // 50 screen pixels at the canvas's zoom: right and, with the map's y
    // upwards, down.
    QPointF offset(0.0, 0.0);
    if (m_canvas) {
        const QPointF scale = m_canvas->viewScale();
        if (scale.x() != 0.0 && scale.y() != 0.0)
            offset = QPointF(50.0 / scale.x(), 50.0 / scale.y());
    }
    const QList<VectorMask *> pasted =
        ClipboardPayload::readMasks(mime->data(ClipboardPayload::maskMimeType()), slice, side);
    {
        // The output loop walks the slice's masks under the render lock.
        QMutexLocker lock(m_context->renderLock());
        for (VectorMask *mask : pasted) {
            moveFigure(mask, offset);
            slice->addMask(mask);
        }
    }
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();
    slice->invalidateGeometry();
    // Pasted masks are an edit of the slice: undo takes them away again.
    if (!pasted.isEmpty())
        HistoryStack::demandState();
    else
        explainNoAction(tr("Paste: the masks on the clipboard could not be read."));
}
