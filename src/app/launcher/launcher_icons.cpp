/*
 * Paints a grey disc with a rounded, coloured badge in its lower right that carries the label, at
 * 1× and 2× the requested size. Both pixmaps go into one icon, so Qt can choose the sharper one on
 * high-density screens.
 */
#include "app/launcher/launcher_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>

namespace vantor::app {

QIcon discIcon(const QString& badge, const QColor& colour, int size) {
  QIcon icon;
  for (int scale : {1, 2}) {
    const int s = size * scale;
    QPixmap pixmap(s, s);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All geometry is a fraction of s, so both scales draw the same picture.
    const QRectF disc(s * 0.04, s * 0.04, s * 0.8, s * 0.8);
    QRadialGradient shine(disc.center(), disc.width() / 2);
    shine.setColorAt(0, QColor(0xf4, 0xf6, 0xfa));
    shine.setColorAt(0.6, QColor(0xc9, 0xd1, 0xdd));
    shine.setColorAt(1, QColor(0x9a, 0xa5, 0xb5));
    p.setPen(QPen(QColor(0x6b, 0x76, 0x86), s * 0.03));
    p.setBrush(shine);
    p.drawEllipse(disc);
    p.setBrush(Qt::white);
    p.drawEllipse(disc.center(), s * 0.07, s * 0.07);
    const QRectF tag(s * 0.30, s * 0.56, s * 0.68, s * 0.40);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(tag, s * 0.08, s * 0.08);
    QFont f = p.font();
    f.setBold(true);
    // Labels longer than three characters get a smaller font. At size 32, "DATA" gets 6 px and
    // "ISO" gets 8 px; at 2× they get 12 and 16. qMax keeps the font at least 6 px.
    f.setPixelSize(qMax(6, int(s * (badge.size() > 3 ? 0.2 : 0.26))));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(tag, Qt::AlignCenter, badge);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

} // namespace vantor::app
