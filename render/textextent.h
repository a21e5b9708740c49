#pragma once

#include <QString>

namespace render {

// How far a face's text reaches above and below its baseline, in inches, as
// the engine prints it: what marks added to a ticket need to keep clear of it.
struct TextExtent {
    double ascent = 0;
    double descent = 0;
    double height() const { return ascent + descent; }
};
TextExtent textExtent(const QString& face, int size);
// How wide `text` runs in that face, in inches.
double textWidth(const QString& face, int size, const QString& text);

}  // namespace render
