/*
 * Takes over the drawing of a progress bar's groove and passes every other element to the base
 * style. A groove matching the last one's key is copied from a single kept pixmap; any other has
 * the base style redraw that pixmap first. Bars sharing this style share the pixmap, so bars with
 * differing keys painted in turn each redraw it.
 */
#include "platform/widgets/qt/qt_block_bar_style.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

QtBlockBarStyle::QtBlockBarStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

void QtBlockBarStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
  if (element != CE_ProgressBarGroove || option == nullptr || painter == nullptr ||
      painter->device() == nullptr || option->rect.isEmpty()) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  const qreal ratio = painter->device()->devicePixelRatioF();
  const GrooveKey key{option->rect.size(), ratio, option->palette.cacheKey(),
                      static_cast<int>(option->state), static_cast<int>(option->direction)};
  if (groove_.isNull() || !(key == grooveKey_)) {
    // The groove drawn at the origin of a picture of its own, in the device's pixels.
    groove_ = QPixmap((QSizeF(key.size) * ratio).toSize());
    // At ratio 1.5 a 200x20 groove has 300x30 pixels; with the ratio set, painting and copying
    // still use 200x20 coordinates.
    groove_.setDevicePixelRatio(ratio);
    groove_.fill(Qt::transparent);
    QPainter picture(&groove_);
    picture.setRenderHints(painter->renderHints());
    const QRect origin(QPoint(0, 0), key.size);
    if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
      // The copy keeps the progress bar's own option type, which a plain QStyleOption copy would
      // slice off.
      QStyleOptionProgressBar at_origin(*bar);
      at_origin.rect = origin;
      QProxyStyle::drawControl(element, &at_origin, &picture, widget);
    } else {
      QStyleOption at_origin(*option);
      at_origin.rect = origin;
      QProxyStyle::drawControl(element, &at_origin, &picture, widget);
    }
    grooveKey_ = key;
    ++grooveDrawings_;
  }
  painter->drawPixmap(option->rect.topLeft(), groove_);
}
