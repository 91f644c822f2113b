// The progress bar's look: plain filled blocks in a sunken groove. The groove is the same at every
// step of an update, so it is drawn once for its size, palette and state and copied at each
// repaint; only the blocks are drawn anew.
#pragma once

#include <QPixmap>
#include <QProxyStyle>

class QtBlockBarStyle : public QProxyStyle {
 public:
  // Draws like the plain "Windows" style (the application's own style where that is missing).
  QtBlockBarStyle();

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;

  // How many times the groove was drawn rather than copied (for tests and profiles).
  int GrooveDrawings() const { return grooveDrawings_; }

 private:
  struct GrooveKey {
    QSize size;
    qreal ratio = 0;
    qint64 palette = 0;
    int state = 0;
    int direction = 0;
    bool operator==(const GrooveKey&) const = default;
  };
  mutable GrooveKey grooveKey_;
  mutable QPixmap groove_;
  mutable int grooveDrawings_ = 0;
};
