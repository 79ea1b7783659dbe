#include "app/asset_image_provider.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/log.h"

namespace {

QColor parseColor(const QString& hex) {
    QColor color = QColor::fromString(QLatin1Char('#') + hex);
    return color.isValid() ? color : QColor(Qt::black);
}

QSize orDefault(const QSize& requested, int fallback) {
    return QSize(requested.width() > 0 ? requested.width() : fallback,
                 requested.height() > 0 ? requested.height() : fallback);
}

// Gaussian sigma of a blur radius, as the design's shadows define it.
qreal sigmaOf(qreal blur) {
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

// One box blur of `radius` along rows (step 1) or columns (step = width).
void boxBlur(std::vector<float>& data, int width, int height, int radius, bool horizontal) {
    if (radius <= 0) return;
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int step = horizontal ? 1 : width;
    const float scale = 1.0f / float(2 * radius + 1);
    std::vector<float> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        float* base = data.data() + (horizontal ? l * width : l);
        for (int i = 0; i < length; ++i) line[size_t(i)] = base[i * step];
        float sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0.0f;
        for (int i = 0; i < length; ++i) {
            base[i * step] = sum * scale;
            const int out = i - radius;
            const int in = i + radius + 1;
            if (out >= 0) sum -= line[size_t(out)];
            if (in < length) sum += line[size_t(in)];
        }
    }
}

// Three box blurs approximate a Gaussian of `sigma`.
void gaussianBlur(std::vector<float>& data, int width, int height, qreal sigma) {
    if (sigma <= 0) return;
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) /
                                (-4.0 * lower - 4.0));
    for (int pass = 0; pass < 3; ++pass) {
        const int box = pass < m ? lower : upper;
        const int radius = (box - 1) / 2;
        boxBlur(data, width, height, radius, true);
        boxBlur(data, width, height, radius, false);
    }
}

}  // namespace

AssetImageProvider::AssetImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

int AssetImageProvider::shadowMargin(qreal blur) {
    return int(std::ceil(3 * sigmaOf(blur)));
}

QImage AssetImageProvider::icon(const QString& name, const QColor& color, const QSize& size) {
    QFile file(QStringLiteral(":/assets/icons/") + name + QStringLiteral(".svg"));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcApp) << "no icon" << name;
        return image;
    }
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter);
    return image;
}

QImage AssetImageProvider::flag(const QString& code, const QSize& size) {
    QString path = QStringLiteral(":/assets/flags/") + code.toLower() + QStringLiteral(".svg");
    if (code.size() != 2 || !QFile::exists(path)) path = QStringLiteral(":/assets/flags/xx.svg");
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(QPointF(0, 0), size));
    painter.setClipPath(circle);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    return image;
}

QImage AssetImageProvider::shadow(const QSize& shape, qreal radius, qreal blur,
                                  const QColor& color) {
    const int margin = shadowMargin(blur);
    const int width = shape.width() + 2 * margin;
    const int height = shape.height() + 2 * margin;
    QImage mask(width, height, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(margin, margin, shape.width(), shape.height()), radius,
                                radius);
    }
    std::vector<float> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * size_t(width) + size_t(x)] = row[x] / 255.0f;
    }
    gaussianBlur(alpha, width, height, sigmaOf(blur));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    const float a = float(color.alphaF());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float k =
                std::clamp(alpha[size_t(y) * size_t(width) + size_t(x)] * a, 0.0f, 1.0f);
            row[x] = qRgba(int(color.red() * k + 0.5f), int(color.green() * k + 0.5f),
                           int(color.blue() * k + 0.5f), int(255 * k + 0.5f));
        }
    }
    return image;
}

QImage AssetImageProvider::ring(const QSize& size, qreal stroke, const QColor& color) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const qreal inset = stroke / 2;
    const QRectF box(inset, inset, size.width() - stroke, size.height() - stroke);
    painter.drawArc(box, 90 * 16, -270 * 16);
    return image;
}

QImage AssetImageProvider::requestImage(const QString& id, QSize* size,
                                        const QSize& requestedSize) {
    const QStringList parts = id.split(QLatin1Char('/'));
    const QString& kind = parts.value(0);
    QImage image;
    if (kind == QLatin1String("icon") && parts.size() == 3) {
        image = icon(parts[1], parseColor(parts[2]), orDefault(requestedSize, 24));
    } else if (kind == QLatin1String("flag") && parts.size() == 2) {
        image = flag(parts[1], orDefault(requestedSize, 64));
    } else if (kind == QLatin1String("shadow") && parts.size() == 6) {
        const QSize shape(std::max(1, parts[1].toInt()), std::max(1, parts[2].toInt()));
        image = shadow(shape, parts[3].toDouble(), parts[4].toDouble(), parseColor(parts[5]));
    } else if (kind == QLatin1String("ring") && parts.size() == 3) {
        image = ring(orDefault(requestedSize, 48), parts[1].toDouble(), parseColor(parts[2]));
    } else {
        qCWarning(lcApp) << "unknown image" << id;
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size) *size = image.size();
    return image;
}
