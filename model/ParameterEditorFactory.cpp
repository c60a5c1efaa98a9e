#include "model/ParameterEditorFactory.h"

namespace {
// Installed once at start-up in the GUI thread, read only there afterwards.
ParameterEditorFactory &factoryInstance()
{
    static ParameterEditorFactory factory;
    return factory;
}
} // namespace

void ParameterEditorFactory::install(const ParameterEditorFactory &factory)
{
    factoryInstance() = factory;
}

const ParameterEditorFactory &ParameterEditorFactory::installed()
{
    return factoryInstance();
}
