#include "toolkit/sequence_controls.h"

#include <QDynamicPropertyChangeEvent>
#include <QPainter>

#include <cstdio>

#include "toolkit/skin_resources.h"

namespace skin {

SequenceStep SequenceTick(SequenceState& s, bool patternEmpty) {
  if (patternEmpty) return {};
  const std::uint32_t last = s.count - 1;  // wraps to 0xFFFFFFFF for a count of 0
  if (s.forward && s.index > last) {
    if (s.round && s.count >= 2) {
      s.forward = false;
      s.index = s.count - 2;
    } else {
      s.index = 0;
      if (!s.loop) return {SequenceStep::Stop, 0};
    }
  }
  if (!s.forward && s.index == 0) {
    if (s.round) s.forward = true;
    s.index = 0;
    if (!s.loop) return {SequenceStep::Stop, 0};
  }
  SequenceStep step{SequenceStep::Show, s.index};
  s.index = s.forward ? s.index + 1 : s.index - 1;
  return step;
}

QString FormatFramePath(const QString& pattern, std::uint32_t frame) {
  const QByteArray in = pattern.toUtf8();
  QByteArray out;
  bool filled = false;
  for (int i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 1 < in.size() && in[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    int j = i + 1;
    while (j < in.size() && QByteArray("-+ #0").contains(in[j])) ++j;
    while (j < in.size() && in[j] >= '0' && in[j] <= '9') ++j;
    if (j < in.size() && in[j] == '.') {
      ++j;
      while (j < in.size() && in[j] >= '0' && in[j] <= '9') ++j;
    }
    char conv = j < in.size() ? in[j] : '\0';
    if (filled || !QByteArray("diuxX").contains(conv) || conv == '\0' || j - i > 8) {
      out += in.mid(i, j - i + (conv ? 1 : 0));
      i = j;
      continue;
    }
    char buf[64];
    QByteArray conversion = in.mid(i, j - i + 1);
    if (conv == 'd' || conv == 'i') {
      std::snprintf(buf, sizeof buf, conversion.constData(), static_cast<int>(frame));
    } else {
      std::snprintf(buf, sizeof buf, conversion.constData(), static_cast<unsigned>(frame));
    }
    out += buf;
    filled = true;
    i = j;
  }
  QString path = QString::fromUtf8(out);
  if (path.size() > 259) path.truncate(259);
  return path;
}

SequenceAnimator::SequenceAnimator(QWidget* control, int defaultSpan, bool defaultRound)
    : control_(control), span_(defaultSpan) {
  state_.round = defaultRound;
}

void SequenceAnimator::Start() {
  state_.index = 0;
  skin::SetTimer(control_, kSequenceTimerId, quint32(span_));
}

void SequenceAnimator::Stop() { skin::KillTimer(control_, kSequenceTimerId); }

void SequenceAnimator::Init() {
  if (autoStart_) skin::SetTimer(control_, kSequenceTimerId, quint32(span_));
}

void SequenceAnimator::Tick() {
  SequenceStep step = SequenceTick(state_, pattern_.isEmpty());
  if (step.action == SequenceStep::Stop) {
    skin::KillTimer(control_, kSequenceTimerId);
  } else if (step.action == SequenceStep::Show) {
    skin::SetBkImage(control_, FormatFramePath(pattern_, step.frame));
  }
}

bool SequenceAnimator::ApplyProperty(const QByteArray& name) {
  const QString value = control_->property(name.constData()).toString();
  const QByteArray lower = name.toLower();
  if (name == "sequencebkimage") {
    pattern_ = value;
  } else if (lower == "sequencecount") {
    state_.count = std::uint32_t(value.toInt());
  } else if (lower == "sequencespan") {
    span_ = value.toInt();
  } else if (lower == "sequenceloop") {
    state_.loop = value != QLatin1String("false");
  } else if (lower == "autostart") {
    autoStart_ = value != QLatin1String("false");
  } else if (lower == "sequenceround") {
    state_.round = value != QLatin1String("false");
  } else {
    return false;
  }
  return true;
}

}  // namespace skin

namespace {

bool TakeSequenceProperty(skin::SequenceAnimator& animation, QEvent* e) {
  if (e->type() != QEvent::DynamicPropertyChange) return false;
  return animation.ApplyProperty(static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName());
}

}  // namespace

CSequenceLabelUI::CSequenceLabelUI(QWidget* parent) : SkinLabel(parent), animation_(this, 30, false) {}

CSequenceLabelUI::~CSequenceLabelUI() { animation_.Stop(); }

void CSequenceLabelUI::OnControlTimer(int) { animation_.Tick(); }

bool CSequenceLabelUI::event(QEvent* e) {
  TakeSequenceProperty(animation_, e);
  return SkinLabel::event(e);
}

CSequenceButtonUI::CSequenceButtonUI(QWidget* parent) : SkinButton(parent), animation_(this, 60, true) {}

CSequenceButtonUI::~CSequenceButtonUI() { animation_.Stop(); }

void CSequenceButtonUI::OnControlTimer(int) { animation_.Tick(); }

bool CSequenceButtonUI::event(QEvent* e) {
  TakeSequenceProperty(animation_, e);
  return SkinButton::event(e);
}

void CSequenceButtonUI::paintEvent(QPaintEvent* e) {
  {
    QPainter p(this);
    const QImage frame = skin::Image(skin::BkImage(this), devicePixelRatioF());
    if (!frame.isNull()) p.drawImage(rect(), frame);
  }
  SkinButton::paintEvent(e);
}

namespace skin {

QWidget* CreateSequenceControl(const QString& className, QWidget* parent) {
  if (className.compare(QLatin1String(CSequenceLabelUI::kClassName), Qt::CaseInsensitive) == 0) {
    return new CSequenceLabelUI(parent);
  }
  if (className.compare(QLatin1String(CSequenceButtonUI::kClassName), Qt::CaseInsensitive) == 0) {
    return new CSequenceButtonUI(parent);
  }
  return nullptr;
}

}  // namespace skin
