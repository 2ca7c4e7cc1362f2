#pragma once
// Shapes, paths and paints as Cairo draws them, shared by the renderer's shapes, clips and symbols.

#include "platform/geometry.h"
#include "ui/color.h"
#include "ui/shape.h"
#include "ui/symbol.h"

typedef struct _cairo cairo_t;

namespace zorvat {

// Adds the outline of `shape` laid out in `frame` to the current path.
void traceShape(cairo_t* cairo, const Shape& shape, const Rect& frame);

// Adds `path`, its view box scaled to the smaller side of `frame` and centred, to the current path.
void tracePath(cairo_t* cairo, const Path& path, const Rect& frame);

// Makes `paint`, laid over `frame` and drawn in `appearance`, the source.
void setPaint(cairo_t* cairo, const Paint& paint, const Rect& frame, Appearance appearance);

void applyStrokeStyle(cairo_t* cairo, const StrokeStyle& style);

// Draws `symbol` in `color` centred in `frame`, its strokes `lineWidth` points wide; parts that
// knock out of the parts before them are drawn in a group clipped to the frame.
void drawSymbol(cairo_t* cairo, Symbol symbol, const Rect& frame, const Color& color, double lineWidth);

}  // namespace zorvat
