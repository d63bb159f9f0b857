#pragma once

#include <QByteArray>
#include <QString>

namespace widgets {

// Decides whether an SVG document from the network may be handed to the SVG renderer. The renderer opens
// files by names taken from the document (an image's link, a style sheet's processing instruction) and
// decompresses gzip without a bound, so a document is drawn only when it holds none of these: gzip data,
// a document type declaration (no entity can expand without one), a processing instruction, or a link
// (an attribute in the XLink namespace or named "href") other than a reference into the document
// ("#...", not on an image, which would take it for a file name) or a "data:" address. A picture embedded
// in a "data:" address must be one the renderer decodes by itself without opening anything (PNG, JPEG,
// GIF, BMP), each within the picture decoder's largest side, all together within the pictures' budget.
//
// One pass of the XML reader over the document: time and memory proportional to its size.
class SvgScreening
{
public:
    // Empty when the document may be drawn, else why not, for the log ("it has a document type
    // declaration").
    static QString refusalOf(const QByteArray& document);

    // Whether the bytes begin like gzip data.
    static bool isGzip(const QByteArray& bytes);
};

} // namespace widgets
