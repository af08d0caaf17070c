#pragma once

// Key presses and releases of a Qt widget offered to a handler first; the
// handler answers whether it took the key.

#include <functional>
#include <utility>

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

namespace qv::midviews {

class KeyFilter : public QObject {
 public:
  using Handler = std::function<bool(const QKeyEvent&)>;
  // The filter belongs to the widget and lives as long as it.
  static void Install(QObject* widget, Handler handler) {
    if (widget) widget->installEventFilter(new KeyFilter(widget, std::move(handler)));
  }
  bool eventFilter(QObject*, QEvent* ev) override {
    if (ev->type() != QEvent::KeyPress && ev->type() != QEvent::KeyRelease) return false;
    return m_handler(*static_cast<QKeyEvent*>(ev));
  }

 private:
  KeyFilter(QObject* parent, Handler handler) : QObject(parent), m_handler(std::move(handler)) {}
  Handler m_handler;
};

}  // namespace qv::midviews
