#include "toolkit/control_timer.h"

#include <QTimer>

#include <limits>

#include "toolkit/skin_frame.h"

namespace skin {
namespace {

QString TimerName(int id) { return QStringLiteral("skin-timer-%1").arg(id); }

QTimer* FindTimer(const QWidget* control, int id) {
  return control ? control->findChild<QTimer*>(TimerName(id), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

bool SetTimer(QWidget* control, int id, quint32 periodMs) {
  if (!control) return false;
  QTimer* timer = FindTimer(control, id);
  if (!timer) {
    timer = new QTimer(control);
    timer->setObjectName(TimerName(id));
    QObject::connect(timer, &QTimer::timeout, control, [control, id] {
      if (auto* frame = qobject_cast<CSkinFrame*>(control->window())) {
        frame->SendNotify(control, QStringLiteral("timer"), id);
      }
      // The notification may have killed the timer or replaced the control's state; the control
      // still gets this tick, as a timer message already queued would reach it.
      if (auto* target = dynamic_cast<ControlTimerTarget*>(control)) target->OnControlTimer(id);
    });
  }
  timer->start(int(std::min<quint32>(periodMs, std::numeric_limits<int>::max())));
  return true;
}

void KillTimer(QWidget* control, int id) { delete FindTimer(control, id); }

bool HasTimer(const QWidget* control, int id) { return FindTimer(control, id) != nullptr; }

}  // namespace skin
