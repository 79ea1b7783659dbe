// Images the window draws from its bundled assets, registered as
// "image://orvel/…". Everything here is plain raster work, so it looks the
// same with the software renderer as with OpenGL:
//   icon/<name>/<colour>                   a Lucide icon in one colour
//   flag/<code>                            a country flag cut to a circle
//   shadow/<w>/<h>/<radius>/<blur>/<colour> the blurred shadow of a rounded
//                                          rectangle, with a margin of
//                                          shadowMargin(blur) on every side
//   ring/<stroke>/<colour>                 a three-quarter ring (spinners)
// Colours are hex without "#": RRGGBB or AARRGGBB.
#pragma once

#include <QImage>
#include <QQuickImageProvider>

class AssetImageProvider : public QQuickImageProvider {
public:
    AssetImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Pixels a shadow of this blur reaches beyond its shape.
    static int shadowMargin(qreal blur);
    static QImage icon(const QString& name, const QColor& color, const QSize& size);
    static QImage flag(const QString& code, const QSize& size);
    static QImage shadow(const QSize& shape, qreal radius, qreal blur, const QColor& color);
    static QImage ring(const QSize& size, qreal stroke, const QColor& color);
};
