#pragma once

#include "app/WorkContext.h"
#include "model/AreaSource.h"
#include "sources/SourcesFactory.h"
#include "tests/support/GlTestContext.h"

#include <QString>

#include <memory>

// What the tests of a source that receives frames sent by another sender
// (a child process's output, or a sender the test makes) set up once: a GL
// context serving as the canvas's, a work context over it and the source
// factory.
struct ReceivingSourceFixture
{
    // False without a GL context.
    bool setUp()
    {
        gl = std::make_unique<GlTestContext>();
        if (!gl->isValid())
            return false;
        context = std::make_unique<WorkContext>();
        context->setCanvasGLContext(gl->context());
        factory = std::make_unique<SourcesFactory>(context.get());
        return true;
    }
    // The factory before the context, the context before GL.
    void tearDown()
    {
        factory.reset();
        context.reset();
        gl.reset();
    }

    // A source of that kind from the factory, its textures made, loaded and
    // (unless told otherwise) started; null when the factory makes no source
    // of that class.
    template <class Source>
    Source *make(int kind, const QString &path, const QString &id, bool start = true)
    {
        auto *source = qobject_cast<Source *>(factory->createSource(kind, path, id));
        if (!source)
            return nullptr;
        source->createGLResources(gl->context());
        source->load();
        if (start)
            source->start(ActionReason::Operator);
        return source;
    }

    std::unique_ptr<GlTestContext> gl;
    std::unique_ptr<WorkContext> context;
    std::unique_ptr<SourcesFactory> factory;
};
