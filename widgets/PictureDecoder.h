#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

namespace widgets {

// Decodes the pictures that come from the network (row icons, news pictures) within bounds, so that a
// small download cannot make a huge picture or reach the file system:
// - a raster picture's size is read from its header first; one wider or taller than MaximumSide is
//   refused, and so is one that would take the decoded pictures past their budget (PictureBudget);
// - an SVG document is screened (SvgScreening) and drawn at the size it is shown at, never at the size it
//   declares;
// - gzip data is refused.
// A refused picture gives no picture and a reason for the caller's log line; data that is no picture
// gives neither. Every picture handed out is counted by the budget until its last copy is gone.
//
// Main thread (the SVG renderer draws there).
class PictureDecoder
{
public:
    // Qt's limit on the memory of one image that a reader allocates, in megabytes.
    static constexpr int AllocationLimitMegabytes = 32;
    // The largest width and height of a raster picture, and of the size an SVG document is drawn at.
    static constexpr int MaximumSide = 4096;

    struct Result
    {
        QImage picture;  // null: no picture
        QString refusal; // why the data was refused ("it is 5600 x 5600 pixels, ..."); empty otherwise
    };

    // Sets Qt's limit for every image reader of the process. Called once at start-up.
    static void limitAllocations();

    // A raster picture keeps its own size. An SVG document is drawn, keeping its proportions and centred,
    // into a picture of shownSize (device pixels) whose device pixel ratio is devicePixelRatio.
    static Result decode(const QByteArray& data, const QSize& shownSize, qreal devicePixelRatio = 1.0);
    // The same for a picture shown in the view (its size in device pixels); no view: no size to draw an
    // SVG document at.
    static Result decodeFor(const QByteArray& data, const QWidget* view);

    // A pixmap that shares the picture's pixels, so that a label showing it holds the counted memory
    // rather than an uncounted copy.
    static QPixmap pixmapOf(const QImage& picture);
};

} // namespace widgets
