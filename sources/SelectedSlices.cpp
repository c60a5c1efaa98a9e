#include "sources/SelectedSlices.h"

#include "app/WorkContext.h"
#include "model/HistoryStack.h"
#include "sources/SourcesFactory.h"

namespace SelectedSlices {

void setSource(WorkContext *context, AreaSource *source)
{
    if (!context)
        return;
    context->setSourceOfSelected(source);
    if (SourcesFactory *factory = context->sourcesFactory())
        emit factory->attachedChanged();
    HistoryStack::demandState();
}

} // namespace SelectedSlices
