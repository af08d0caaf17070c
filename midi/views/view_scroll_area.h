#pragma once

// The scroll area a MIDI view draws in: its bars only report what the user
// does (the view scrolls by redrawing), and its keys go to the viewport the
// view draws on: on the area itself the arrows and Page keys would only
// move the bars.

#include <QAbstractScrollArea>

namespace qv::midviews {

class ViewScrollArea : public QAbstractScrollArea {
 public:
  ViewScrollArea(QWidget* parent, bool horizontalBar) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(horizontalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setFocusPolicy(Qt::StrongFocus);
    viewport()->setFocusProxy(nullptr);
    setFocusProxy(viewport());
  }

 protected:
  void scrollContentsBy(int, int) override {}
};

}  // namespace qv::midviews
