// One slice's composed masks for a caller that draws the slice itself (the
// editor canvas): the same composition as a frame's, with the mask caches
// the scene keeps for this renderer, but the caller's GL state kept.
#include "render/MasterRender.h"

#include "render/GLStateGuard.h"

#include <QOpenGLContext>

bool MasterRender::cacheReady(const MaskCache &cache, const GLFramebuffer &target)
{
    return cache.valid && !cache.noCache && cache.framebuffer && cache.framebuffer->size() == target.size()
           && cache.framebuffer->isUsableHere();
}

void MasterRender::beginSliceMasks(int viewMargin)
{
    m_passSlices.clear();
    m_passIndex.clear();
    m_partMargin = qBound(0, viewMargin, 4096);
    if (!m_glInitialised || !m_scene || QOpenGLContext::currentContext() != m_context)
        return;
    m_passSlices = m_scene->slices();
    m_passIndex.reserve(m_passSlices.size());
    for (int i = 0; i < m_passSlices.size(); ++i)
        m_passIndex.insert(m_passSlices.at(i).id, i);
}

void MasterRender::endSliceMasks()
{
    resetOutMaskPlace();
    m_partMargin = 0;
    m_passSlices.clear();
    m_passIndex.clear();
}

QRectF MasterRender::sliceOutputBounds(int sliceId) const
{
    const auto found = m_passIndex.constFind(sliceId);
    return found == m_passIndex.constEnd() ? QRectF() : m_passSlices.at(*found).outputBounds;
}

bool MasterRender::sliceHasMask(int sliceId, bool inputSide) const
{
    const auto found = m_passIndex.constFind(sliceId);
    if (found == m_passIndex.constEnd())
        return false;
    const RenderSlice &slice = m_passSlices.at(*found);
    return slice.meshValid && slice.block && hasMaskWork(slice, inputSide);
}

QRect MasterRender::sliceMaskPart(int sliceId, bool inputSide) const
{
    const auto found = m_passIndex.constFind(sliceId);
    return found == m_passIndex.constEnd() ? QRect() : maskRect(m_passSlices.at(*found), inputSide);
}

GLuint MasterRender::sliceMask(int sliceId, bool inputSide, int targetIndex, const QPoint &shift, bool *moved)
{
    if (moved)
        *moved = false;
    const auto found = m_passIndex.constFind(sliceId);
    if (found == m_passIndex.constEnd() || !m_glInitialised || QOpenGLContext::currentContext() != m_context)
        return 0;
    const RenderSlice &slice = m_passSlices.at(*found);
    if (!slice.meshValid || !slice.block || !hasMaskWork(slice, inputSide))
        return 0;
    GLFramebuffer *target = maskTarget(inputSide, qBound(0, targetIndex, SliceMaskTargets - 1));
    if (!target)
        return 0;
    // A mask kept whole in the slice's own cache is read from there as it
    // is, without touching any target.
    const MaskCache *cache = inputSide ? slice.inputCache : slice.outputCache;
    const bool groupMasks =
        slice.group && !(inputSide ? slice.group->inputImageMasks : slice.group->outputImageMasks).isEmpty();
    if (!groupMasks && cache && cacheReady(*cache, *target))
        return cache->framebuffer->texture();

    KorboOpenGLFunctions *f = gl();
    const GLStateGuard callerState(f, GL_ALL_ATTRIB_BITS, true);

    // The state a frame composes its masks in.
    f->glEnable(GL_BLEND);
    f->glDisable(GL_DEPTH_TEST);
    f->glDisable(GL_SCISSOR_TEST);
    f->glColor4f(1, 1, 1, 1);
    const QSize mask = maskSize();
    f->glViewport(0, 0, mask.width(), mask.height());
    setUnitProjection(size());
    const bool movable = !shift.isNull() && !maskRect(slice, inputSide).isNull();
    const GLuint texture = composeMask(slice, inputSide, target, movable ? shift : QPoint());
    if (moved)
        *moved = movable && texture == target->texture();
    return texture;
}

bool MasterRender::sliceMaskKept(int sliceId, bool inputSide) const
{
    const auto found = m_passIndex.constFind(sliceId);
    if (found == m_passIndex.constEnd())
        return false;
    const RenderSlice &slice = m_passSlices.at(*found);
    const MaskCache *cache = inputSide ? slice.inputCache : slice.outputCache;
    const bool groupMasks =
        slice.group && !(inputSide ? slice.group->inputImageMasks : slice.group->outputImageMasks).isEmpty();
    return slice.meshValid && slice.block && hasMaskWork(slice, inputSide) && !groupMasks && cache
           && !cache->noCache;
}

bool MasterRender::sliceMaskCached(int sliceId, bool inputSide) const
{
    if (!sliceMaskKept(sliceId, inputSide))
        return false;
    const RenderSlice &slice = m_passSlices.at(m_passIndex.value(sliceId));
    const std::unique_ptr<GLFramebuffer> &like = inputSide ? m_inMaskFrameBuffer : m_outMaskFrameBuffer;
    const MaskCache *cache = inputSide ? slice.inputCache : slice.outputCache;
    return like && cacheReady(*cache, *like);
}

GLuint MasterRender::gatherCachedMasks(const QVector<GatherPlace> &places, bool inputSide, int index)
{
    if (!m_glInitialised || QOpenGLContext::currentContext() != m_context || index < 0 || index >= GatheredTargets)
        return 0;
    const std::unique_ptr<GLFramebuffer> &like = inputSide ? m_inMaskFrameBuffer : m_outMaskFrameBuffer;
    if (!like)
        return 0;
    const int side = inputSide ? 1 : 0;
    std::unique_ptr<GLFramebuffer> &target = m_gathered[side][index];
    QVector<GatheredMask> &content = m_gatheredContent[side][index];
    if (!target || target->size() != like->size() || !target->isUsableHere()) {
        target = std::make_unique<GLFramebuffer>(like->size(), like->internalFormat());
        content.clear();
    }
    if (!target->isValid())
        return 0;

    const QRect whole(QPoint(0, 0), target->size());
    QVector<GatheredMask> wanted;
    wanted.reserve(places.size());
    for (const GatherPlace &place : places) {
        const auto found = m_passIndex.constFind(place.sliceId);
        if (found == m_passIndex.constEnd() || !sliceMaskKept(place.sliceId, inputSide))
            return 0;
        // A kept mask out of date is composed into its cache first.
        if (!sliceMaskCached(place.sliceId, inputSide)) {
            sliceMask(place.sliceId, inputSide);
            if (!sliceMaskCached(place.sliceId, inputSide))
                return 0;
        }
        const RenderSlice &slice = m_passSlices.at(*found);
        const MaskCache *cache = inputSide ? slice.inputCache : slice.outputCache;
        GatheredMask mask;
        mask.texture = cache->framebuffer->texture();
        mask.generation = cache->generation;
        mask.part = maskRect(slice, inputSide);
        if (mask.part.isNull()) {
            if (!place.shift.isNull())
                return 0;
            mask.part = whole;
        }
        mask.shift = place.shift;
        if (!whole.contains(mask.part.translated(mask.shift)))
            return 0;
        wanted << mask;
    }
    // Only the parts whose slice, place or kept mask changed are drawn: the
    // others hold what they held, as no two parts drawn meet. Parts that
    // other slices held before and no slice reads now may keep old pixels.
    QVector<const GatheredMask *> drawn;
    for (const GatheredMask &mask : std::as_const(wanted)) {
        if (!content.contains(mask))
            drawn << &mask;
    }
    if (drawn.isEmpty()) {
        content = wanted;
        return target->texture();
    }

    m_gatheredCopies += quint64(drawn.size());
    KorboOpenGLFunctions *f = gl();
    const GLStateGuard callerState(f, GL_ALL_ATTRIB_BITS, true);

    target->bind();
    const QSize size = target->size();
    f->glDisable(GL_BLEND);
    f->glDisable(GL_DEPTH_TEST);
    f->glEnable(GL_SCISSOR_TEST);
    f->glColor4f(1, 1, 1, 1);
    // Drawn as the frame multiplies a kept part into a target, but copied
    // and sampled texel for texel, the viewport moved by the part's shift;
    // drawn, not blitted: a software rasteriser finishes all queued drawing
    // before it copies between framebuffers.
    setUnitProjection(this->size(), true);
    for (const GatheredMask *mask : std::as_const(drawn)) {
        const QRect to = mask->part.translated(mask->shift);
        f->glViewport(mask->shift.x(), mask->shift.y(), size.width(), size.height());
        f->glScissor(to.x(), to.y(), to.width(), to.height());
        f->glBindTexture(GL_TEXTURE_2D, mask->texture);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        drawTextureRect(mask->texture, QRectF(0, 0, 1, 1));
        f->glBindTexture(GL_TEXTURE_2D, mask->texture);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glDisable(GL_TEXTURE_2D);
    content = wanted;
    return target->texture();
}
