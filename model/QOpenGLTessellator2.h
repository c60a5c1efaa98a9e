#pragma once

#include "model/QTessellator.h"

// Base of the tessellators whose output goes to OpenGL vertex arrays.
class QOpenGLTessellator2 : public QTessellator
{
public:
    QOpenGLTessellator2() = default;
    ~QOpenGLTessellator2() override = default;
};
