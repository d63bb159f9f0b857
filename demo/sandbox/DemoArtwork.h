#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

// The pictures and documents of the demo's web folder, drawn and written here: nothing is downloaded.
// The pictures are painted on a QImage, which needs no graphical session.
namespace fwdemo {

// A square product icon (PNG) in the colour, with one of eight figures.
QByteArray productIcon(const QColor& colour, int motif, int size = 96);
// A bundle icon (PNG): its members' colours in the quarters of a rounded square.
QByteArray bundleIcon(const QList<QColor>& colours, int size = 96);
// A news picture (PNG) of the given size: a gradient of the colour with light shapes over it.
QByteArray newsPicture(const QColor& colour, int seed, int width, int height);

// The licence agreement as RTF.
QByteArray licenseAgreementRtf();
// A small HTML page with a heading and a paragraph (the texts are escaped).
QByteArray webPage(const QString& title, const QString& text);

} // namespace fwdemo
