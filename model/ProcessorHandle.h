#pragma once

#include <QPointF>

class Processor;

// A draggable control point that a processor offers to the editor's tools.
struct ProcessorHandle
{
    Processor *processor = nullptr;
    QPointF position;        // where it is drawn, output-map coordinates
    int parameterIndex = -1; // first of the two parameters (x, then y) a drag edits
    int corner = -1;         // the primitive corner it belongs to
};
